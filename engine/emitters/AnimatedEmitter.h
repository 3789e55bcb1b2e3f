#pragma once

#include "engine/emitters/Emitter.h"
#include "engine/graph/TrackNode.h"

#include <memory>
#include <string>

namespace QXE
{

// The emitter the scene files describe: constants from its file, an optional rate track, and
// the spark, fire, smoke and steam styles.
class AnimatedEmitter : public Emitter
{
public:
    AnimatedEmitter(const std::string& emitterName, std::int32_t emitterType, Node* parentNode,
                    Object* owningActor);
    ~AnimatedEmitter() override;

    // The rate track's value at the last update time when there is one.
    float rate() override;
    float maxAngle() override { return maxAngleConstant; }
    float apertureX() override { return apertureXConstant; }
    float apertureY() override { return apertureYConstant; }
    float minInitialVelocity() override { return minInitialVelocityConstant; }
    float maxInitialVelocity() override { return maxInitialVelocityConstant; }
    float minInitialLifetime() override { return minInitialLifetimeConstant; }
    float maxInitialLifetime() override { return maxInitialLifetimeConstant; }
    Vector3D acceleration() override { return accelerationConstant; }
    // Faded by the node's alpha when an alpha track drives it.
    Vector4D color() override;

    virtual void setApertureX(float x) { apertureXConstant = x; }
    virtual void setApertureY(float y) { apertureYConstant = y; }
    virtual void configureSpark();
    virtual void configureFire();
    virtual void configureSmoke();
    virtual void configureSteam();

    // Takes the track, deleting the one it had.
    void setRateTrack(std::unique_ptr<TrackNode> track);

    std::unique_ptr<TrackNode> rateTrack;
    std::string rateTrackName;
    float rateConstant = 0.0f;
    float maxAngleConstant = 0.0f;
    float apertureXConstant = 0.0f;
    float apertureYConstant = 0.0f;
    float minInitialVelocityConstant = 0.0f;
    float maxInitialVelocityConstant = 0.0f;
    float minInitialLifetimeConstant = 0.0f;
    float maxInitialLifetimeConstant = 0.0f;
    Vector3D accelerationConstant;
};

// The soot emitters an actor adds under its smoke emitters glow orange.
void setSootEmitterDefaults(AnimatedEmitter& soot);

} // namespace QXE
