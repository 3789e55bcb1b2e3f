#pragma once

namespace QXE
{

// The per-particle record an emitter writes for drawing: 12 floats.
struct ParticleInstance
{
    float position[3];
    float lifeFraction;
    float velocity[3];
    float animationPhase;
    float color[4];
};

static_assert(sizeof(ParticleInstance) == 48, "twelve packed floats");

} // namespace QXE
