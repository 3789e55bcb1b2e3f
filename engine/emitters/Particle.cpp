/*
 * Resets a particle and steps its motion and animation phase. The emitter accelerates before it
 * moves, so each step travels at the new velocity.
 */
#include "engine/emitters/Particle.h"

#include <cmath>

namespace QXE
{

namespace
{

// Animation phase advanced per millisecond of age.
constexpr float phasePerMs = 0.00005f;

} // namespace

Particle::~Particle() = default;

void Particle::reset()
{
    seed = 0.0f;
    birthTimeMs = 0;
    lifetime = -1.0f;
    age = 0.0f;
    velocity = Vector3D();
    position = Vector3D();
}

void Particle::accelerate(float dtSeconds, const Vector3D& acceleration)
{
    velocity.set(velocity.x + acceleration.x * dtSeconds, velocity.y + acceleration.y * dtSeconds,
                 velocity.z + acceleration.z * dtSeconds);
}

void Particle::move(float dtSeconds)
{
    position.set(position.x + velocity.x * dtSeconds, position.y + velocity.y * dtSeconds,
                 position.z + velocity.z * dtSeconds);
}

float Particle::animationPhase() const
{
    const float p = age * phasePerMs + seed;
    // Age 30000 ms with seed 0.75 sums to 2.25, which leaves a phase of 0.25.
    return p - std::floor(p);
}

} // namespace QXE
