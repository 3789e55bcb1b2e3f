#pragma once

#include "engine/emitters/Particle.h"
#include "engine/emitters/ParticleInstance.h"
#include "engine/graph/Camera.h"
#include "engine/graph/Node.h"
#include "engine/math/RandomSequence.h"
#include "engine/math/Vector3D.h"
#include "engine/math/Vector4D.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QXE
{

// A node that emits particles at a rate from a fixed pool, moves them and writes one
// instance record per living particle, back to front for a camera.
class Emitter : public Node
{
public:
    // type: EMITTER_FIRST_SCENE or EMITTER.
    Emitter(const std::string& emitterName, std::int32_t emitterType, Node* parentNode, Object* owningActor);
    ~Emitter() override;

    // Appends count particles in their creation state and as many instance records.
    virtual void allocateParticles(std::uint32_t count);
    virtual void update(std::uint32_t timeMs);
    virtual void sortByDepth(const Camera& camera);
    virtual std::int32_t emissionCount(std::uint32_t timeMs);
    virtual void spawnParticle(Particle& p);
    virtual void initialMotion(Vector3D& velocityOut, Vector3D& positionOut);
    virtual void simulateParticle(Particle& p);

    virtual float rate() = 0;
    virtual float maxAngle() = 0;
    virtual float apertureX() = 0;
    virtual float apertureY() = 0;
    virtual float minInitialVelocity() = 0;
    virtual float maxInitialVelocity() = 0;
    virtual float minInitialLifetime() = 0;
    virtual float maxInitialLifetime() = 0;
    virtual Vector3D acceleration() = 0;
    virtual Vector4D color() = 0;

    // Does nothing on an active emitter, so a running one is never restarted.
    void start();

    RandomSequence random;
    bool active = false;
    bool paused = false;
    bool fireStyle = false;
    float lastTimeMs = -1.0f;
    float lastTimeS = -0.001f;
    float deltaMs = 0.0f;
    float deltaS = 0.0f;
    float emissionRemainder = 0.0f;
    Vector3D externalForce;
    Vector4D particleColor{0.0f, 0.0f, 0.0f, 1.0f};
    std::uint32_t particleCount = 0;
    std::vector<std::unique_ptr<Particle>> particles;
    std::vector<ParticleInstance> instances;
    std::uint32_t instanceCount = 0;

private:
    void writeInstance(const Particle& p);
};

} // namespace QXE
