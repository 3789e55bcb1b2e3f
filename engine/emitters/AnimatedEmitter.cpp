/*
 * Answers the base emitter's questions about rate and colour, from constants or under track
 * control, and sets the style presets.
 */
#include "engine/emitters/AnimatedEmitter.h"

#include "engine/graph/Track.h"

namespace QXE
{

AnimatedEmitter::AnimatedEmitter(const std::string& emitterName, std::int32_t emitterType, Node* parentNode,
                                 Object* owningActor)
    : Emitter(emitterName, emitterType, parentNode, owningActor)
{
}

AnimatedEmitter::~AnimatedEmitter()
{
    rateTrack.reset();
}

float AnimatedEmitter::rate()
{
    if (!rateTrack)
        return rateConstant;
    float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // emissionCount asks for the rate before it advances lastTimeS, so the track is read at the
    // previous update's time.
    evaluateTrack(value, rateTrack.get(), lastTimeS, 0.0f);
    return value[0];
}

Vector4D AnimatedEmitter::color()
{
    if (!alphaTrack)
        return particleColor;
    // With alpha 0.5 a red of 2.0 becomes 1.0, while w is fixed at 1.
    return {alpha * particleColor.x, alpha * particleColor.y, alpha * particleColor.z, 1.0f};
}

void AnimatedEmitter::configureSpark()
{
    externalForce.set(0.0f, -10.0f, 0.0f);
}

void AnimatedEmitter::configureFire()
{
    externalForce.set(0.0f, 1.0f, 0.0f);
    fireStyle = true;
}

void AnimatedEmitter::configureSmoke()
{
    externalForce.set(0.0f, 1.0f, 0.0f);
    fireStyle = false;
}

void AnimatedEmitter::configureSteam()
{
    // Leaves externalForce alone, so a force set earlier still acts.
    fireStyle = false;
}

void AnimatedEmitter::setRateTrack(std::unique_ptr<TrackNode> track)
{
    rateTrack = std::move(track);
}

void setSootEmitterDefaults(AnimatedEmitter& soot)
{
    soot.particleColor.set(2.0f, 0.8f, 0.2f, soot.particleColor.w);
}

} // namespace QXE
