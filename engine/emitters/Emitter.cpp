#include "engine/emitters/Emitter.h"

#include "engine/math/Numbers.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace QXE
{

namespace
{

// A rate of this many particles per second of animation emits one particle per second.
constexpr double rateDivisor = 200.0;
// The largest float below 2^31: every count up to it converts to an int.
constexpr float largestCount = 2147483520.0f;

// Every emitter starts its stretch of the shared table where the previous one did plus one;
// loading is single-threaded, so the count needs no lock.
std::int32_t emittersCreated = 0;

float lifeFraction(const Particle& p)
{
    if (p.lifetime == 0.0f)
        return 0.0f;
    return std::clamp(1.0f - p.age / p.lifetime, 0.0f, 1.0f);
}

} // namespace

Emitter::Emitter(const std::string& emitterName, std::int32_t emitterType, Node* parentNode,
                 Object* owningActor)
    : Node(emitterName, emitterType, parentNode, owningActor), random(emittersCreated++)
{
}

Emitter::~Emitter() = default;

void Emitter::allocateParticles(std::uint32_t count)
{
    particleCount = count;
    for (std::uint32_t i = 0; i < count; ++i)
        particles.push_back(std::make_unique<Particle>());
    instances.resize(instances.size() + count, ParticleInstance{});
}

void Emitter::start()
{
    if (active)
        return;
    active = true;
    instanceCount = 0;
    for (const std::unique_ptr<Particle>& p : particles)
        p->reset();
    lastTimeMs = -1.0f;
    emissionRemainder = 0.0f;
}

std::int32_t Emitter::emissionCount(std::uint32_t timeMs)
{
    if (!active)
        return 0;
    const float t = static_cast<float>(timeMs);
    float dt = t - lastTimeMs;
    if (lastTimeMs < 0.0f || dt < 0.0f)
        dt = 0.0f;
    deltaMs = dt;
    deltaS = dt / 1000.0f;
    float x = static_cast<float>(static_cast<double>(rate()) * deltaS / rateDivisor + emissionRemainder);
    // Rates come from scene files and tracks: one that is not a number or below zero emits
    // nothing, and no update spawns more than its particles however large the rate.
    if (!(x > 0.0f))
        x = 0.0f;
    x = std::min(x, largestCount);
    const std::int32_t n = static_cast<std::int32_t>(x);
    emissionRemainder = x - static_cast<float>(n);
    lastTimeMs = t;
    lastTimeS = t / 1000.0f;
    return n;
}

void Emitter::update(std::uint32_t timeMs)
{
    if (paused)
        return;
    // Wide enough that counting down a negative budget over the whole pool cannot overflow.
    std::int64_t n = emissionCount(timeMs);
    instanceCount = 0;
    for (const std::unique_ptr<Particle>& slot : particles)
    {
        Particle& p = *slot;
        if (p.isAlive())
            simulateParticle(p);
        if (p.isExpired() && n != 0)
        {
            spawnParticle(p);
            --n;
        }
        if (p.isAlive())
            writeInstance(p);
    }
}

void Emitter::writeInstance(const Particle& p)
{
    ParticleInstance& r = instances[instanceCount++];
    r.position[0] = p.position.x;
    r.position[1] = p.position.y;
    r.position[2] = p.position.z;
    r.lifeFraction = lifeFraction(p);
    r.velocity[0] = p.velocity.x;
    r.velocity[1] = p.velocity.y;
    r.velocity[2] = p.velocity.z;
    r.animationPhase = p.animationPhase();
    r.color[0] = p.color.x;
    r.color[1] = p.color.y;
    r.color[2] = p.color.z;
    r.color[3] = p.color.w;
}

void Emitter::spawnParticle(Particle& p)
{
    p.reset();
    p.birthTimeMs = truncatedTo<std::int32_t>(lastTimeMs).value_or(std::numeric_limits<std::int32_t>::max());
    p.seed = random.range(0.0f, 1.0f);
    p.age = 0.0f;
    p.lifetime = random.range(minInitialLifetime(), maxInitialLifetime());
    initialMotion(p.velocity, p.position);
}

void Emitter::initialMotion(Vector3D& velocityOut, Vector3D& positionOut)
{
    const float speed = random.range(minInitialVelocity(), maxInitialVelocity());
    const float a = maxAngle() * degreesToRadians;
    const float phi = random.range(0.0f, 360.0f) * degreesToRadians;
    const Vector3D local(-std::sin(a) * speed * std::cos(phi), std::cos(a) * speed,
                         std::sin(a) * speed * std::sin(phi));
    const Matrix4x4& w = worldMatrix;
    velocityOut.set(local.x * w(0, 0) + local.y * w(1, 0) + local.z * w(2, 0),
                    local.x * w(0, 1) + local.y * w(1, 1) + local.z * w(2, 1),
                    local.x * w(0, 2) + local.y * w(1, 2) + local.z * w(2, 2));
    const float px = apertureX() * random.symmetric() * 0.5f;
    const float pz = apertureY() * random.symmetric() * 0.5f;
    // Fire heads back across the emitter's axis, so flames lean inwards.
    if (fireStyle)
    {
        if (velocityOut.x * px > 0.0f)
            velocityOut.x = -velocityOut.x;
        if (velocityOut.z * pz > 0.0f)
            velocityOut.z = -velocityOut.z;
    }
    positionOut = transformPoint(worldMatrix, Vector3D(px, 0.0f, pz));
}

void Emitter::simulateParticle(Particle& p)
{
    p.age += deltaMs;
    const Vector3D a = acceleration();
    p.accelerate(deltaS, Vector3D(a.x + externalForce.x, a.y + externalForce.y, a.z + externalForce.z));
    p.move(deltaS);
    p.color = color();
}

void Emitter::sortByDepth(const Camera& camera)
{
    if (instanceCount == 0)
        return;
    const Vector4D& plane = camera.frustumPlanes[Camera::NEAR];
    std::vector<std::pair<float, ParticleInstance>> byDepth;
    byDepth.reserve(instanceCount);
    for (std::uint32_t i = 0; i < instanceCount; ++i)
    {
        const ParticleInstance& r = instances[i];
        const float depth =
            r.position[0] * plane.x + r.position[1] * plane.y + r.position[2] * plane.z + plane.w;
        byDepth.emplace_back(depth, r);
    }
    // Farthest from the near plane first.
    std::stable_sort(byDepth.begin(), byDepth.end(),
                     [](const auto& l, const auto& r) { return l.first > r.first; });
    for (std::uint32_t i = 0; i < instanceCount; ++i)
        instances[i] = byDepth[i].second;
}

} // namespace QXE
