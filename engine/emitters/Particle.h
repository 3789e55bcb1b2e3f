#pragma once

#include "engine/math/Vector3D.h"
#include "engine/math/Vector4D.h"

#include <cstdint>

namespace QXE
{

// One pool slot of an emitter. Alive while lifetime >= age; a slot never used (lifetime -1)
// counts as expired.
class Particle
{
public:
    virtual ~Particle();
    // Back to the creation state; the colour stays.
    virtual void reset();
    virtual void accelerate(float dtSeconds, const Vector3D& acceleration);
    virtual void move(float dtSeconds);
    virtual bool isAlive() const { return lifetime >= age; }
    virtual bool isExpired() const { return age > lifetime; }
    // Fractional part of age x 0.00005 + seed.
    virtual float animationPhase() const;

    float seed = 0.0f;
    std::int32_t birthTimeMs = 0;
    float lifetime = -1.0f;
    float age = 0.0f;
    Vector3D velocity;
    Vector3D position;
    Vector4D color{0.0f, 0.0f, 0.0f, 1.0f};
};

} // namespace QXE
