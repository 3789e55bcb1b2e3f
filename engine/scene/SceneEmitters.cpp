/*
 * Builds one particle emitter from a text file of key and value lines. The name is checked and the
 * file opened before anything is created, so both failures return null with no emitter made. Lines
 * are applied to the emitter as they are read, the scalar constants through a table from key to
 * member, while the three acceleration components are gathered and set together at the end.
 * Particles are allocated and the emitter started after the last line, once the file's settings
 * are in place.
 */
#include "engine/files/File.h"
#include "engine/files/KeyValueLines.h"
#include "engine/files/OS.h"
#include "engine/graph/Track.h"
#include "engine/math/Numbers.h"
#include "engine/scene/Hooks.h"
#include "engine/scene/SceneHandler.h"
#include "engine/scene/ScenePath.h"

#include <cstdio>

namespace QXE
{

namespace
{

// Keys whose value is one number for one of the emitter's constants.
float* constantOf(AnimatedEmitter& e, const std::string& key)
{
    // Pointers to members let one lookup serve all these keys, so a further scalar key needs a row
    // here and no branch in loadEmitter.
    const struct
    {
        const char* key;
        float AnimatedEmitter::*field;
    } constants[] = {
        {"max_angle", &AnimatedEmitter::maxAngleConstant},
        {"max_initial_lifetime", &AnimatedEmitter::maxInitialLifetimeConstant},
        {"min_initial_lifetime", &AnimatedEmitter::minInitialLifetimeConstant},
        {"max_initial_velocity", &AnimatedEmitter::maxInitialVelocityConstant},
        {"min_initial_velocity", &AnimatedEmitter::minInitialVelocityConstant},
        {"rate", &AnimatedEmitter::rateConstant},
    };
    for (const auto& c : constants)
        if (key == c.key)
            return &(e.*(c.field));
    // Null sends loadEmitter on to its test for "color"; a key that matches nothing there either
    // is ignored.
    return nullptr;
}

} // namespace

// The caller must look at the result's parent: createTypedObject gives an emitter without one to
// the actor's loose nodes, which then own it.
AnimatedEmitter* SceneHandler::loadEmitter(const std::string& name, Node* parent, Actor* actor)
{
    const std::string path = dataPath + "emitters/" + name;
    if (!staysInFolder(name))
    {
        note("emitter %s leaves the scene folder; not loaded", name.c_str());
        return nullptr;
    }
    std::unique_ptr<AssetFile> file = openSceneFile(files, path);
    if (!file)
    {
        std::printf("!!!error: no emitter found - %s\n", path.c_str());
        return nullptr;
    }
    AnimatedEmitter* e =
        createAnimatedEmitter(name, sceneId == SCENE_DRAVOK ? EMITTER_FIRST_SCENE : EMITTER, parent, actor);
    e->name = name;

    // The key's last letter picks the slot: 'Y' - 'X' is 1, so "accelerationY" fills
    // acceleration[1]. Components the file does not name stay 0.
    float acceleration[3] = {0.0f, 0.0f, 0.0f};
    readKeyValueLines(*file,
                      [&](const KeyValueLine& entry)
                      {
                          const std::string& key = entry.key;
                          const std::string& value = entry.value;
                          if (key == "type")
                          {
                              // Any word other than spark, fire and steam selects smoke, an empty
                              // value included.
                              if (value == "spark")
                                  e->configureSpark();
                              else if (value == "fire")
                                  e->configureFire();
                              else if (value == "steam")
                                  e->configureSteam();
                              else
                                  e->configureSmoke();
                          }
                          else if (key == "rate_track")
                          {
                              e->rateTrackName = value;
                              std::unique_ptr<TrackNode> track;
                              // A missing rate track leaves the emitter without one, unreported.
                              loadSceneTrack(track, value);
                              e->setRateTrack(std::move(track));
                          }
                          else if (key == "accelerationX" || key == "accelerationY" || key == "accelerationZ")
                              acceleration[key.back() - 'X'] = leadingFloat(value);
                          else if (key == "aperture_x")
                              e->setApertureX(leadingFloat(value));
                          else if (key == "aperture_y")
                              e->setApertureY(leadingFloat(value));
                          else if (float* constant = constantOf(*e, key))
                              *constant = leadingFloat(value);
                          else if (key == "color")
                          {
                              // The file gives three components at most; alpha is fixed at 1.
                              float rgb[3] = {0.0f, 0.0f, 0.0f};
                              entry.numbers(rgb, 3);
                              e->particleColor.set(rgb[0], rgb[1], rgb[2], 1.0f);
                          }
                      });
    // This runs even when the file has no acceleration line, so such an emitter ends with zero
    // acceleration whatever was set before.
    e->accelerationConstant.set(acceleration[0], acceleration[1], acceleration[2]);
    e->allocateParticles(1000);
    e->start();
    e->paused = false;
    return e;
}

} // namespace QXE
