/*
 * Builds a light from a key-value text file in the scene's lights folder. loadLightFile checks the
 * name, opens the file, creates the light through the createLight hook and then fills its fields
 * line by line. Keys it does not know are ignored, and a field whose key is absent keeps what
 * createLight gave it.
 */
#include "engine/files/File.h"
#include "engine/files/KeyValueLines.h"
#include "engine/files/OS.h"
#include "engine/graph/Track.h"
#include "engine/math/Numbers.h"
#include "engine/scene/Hooks.h"
#include "engine/scene/SceneHandler.h"
#include "engine/scene/ScenePath.h"

#include <cmath>
#include <cstdio>

namespace QXE
{

namespace
{

// Radius over which an intensity still lights: sqrt(intensity * 24).
constexpr float radiusPerIntensity = 24.0f;

// An unknown word leaves the kind as it was.
void applyLightKind(Light& light, const std::string& word)
{
    if (word == "spot")
        light.lightKind = Light::SPOT;
    else if (word == "omni")
        light.lightKind = Light::OMNI;
    else if (word == "parallel")
        light.lightKind = Light::PARALLEL;
}

} // namespace

Light* SceneHandler::loadLightFile(const std::string& name, Node* parent, Actor* actor)
{
    // The name becomes part of a path, so it is checked before any file is touched.
    if (!staysInFolder(name))
    {
        note("light %s leaves the scene folder; not loaded", name.c_str());
        return nullptr;
    }
    const std::string path = dataPath + "lights/" + name;
    // A missing file is a quiet nullptr; only one that exists but cannot be opened is reported
    // below.
    if (!File::exists(files, path))
        return nullptr;
    std::unique_ptr<AssetFile> file = openSceneFile(files, path);
    if (!file)
    {
        std::printf("!!!error: no light found - %s\n", path.c_str());
        std::fflush(stdout);
        return nullptr;
    }
    // Created only once the file is open, so the failures above leave no half-made light behind.
    // The engine owns it, and the caller must not delete it.
    Light* light = createLight(name, parent, actor);

    readKeyValueLines(*file,
                      [&](const KeyValueLine& entry)
                      {
                          const std::string& key = entry.key;
                          const std::string& value = entry.value;
                          if (key == "color")
                          {
                              // Starts at 0, so a component that is not filled in counts as 0
                              // rather than as garbage.
                              float rgb[3] = {0.0f, 0.0f, 0.0f};
                              entry.numbers(rgb, 3);
                              std::copy(rgb, rgb + 3, light->color);
                          }
                          else if (key == "type")
                              applyLightKind(*light, value);
                          else if (key == "intensity")
                          {
                              light->intensity = leadingFloat(value);
                              // A number too large for a double reads as 0 above; its leading
                              // integer is then used, so "1e999" gives 1.
                              if (light->intensity == 0.0f)
                                  light->intensity = static_cast<float>(leadingInt(value));
                              // Derived from the intensity just read: 6 gives sqrt(6 * 24) = 12.
                              // Code that changes the intensity later must update the radius
                              // itself.
                              light->radius = std::sqrt(light->intensity * radiusPerIntensity);
                          }
                          else if (key == "intensity_track")
                          {
                              // A missing or unreadable track leaves the light without one, unreported.
                              loadSceneTrack(light->intensityTrack, value);
                          }
                          else if (key == "fov")
                              light->fov = leadingFloat(value);
                          else if (key == "cast_shadow")
                              light->castShadow = leadingInt(value) != 0;
                          else if (key == "glow")
                              light->glow = leadingInt(value) != 0;
                          else if (key == "lens_flare")
                              light->lensFlare = leadingInt(value) != 0;
                          else if (key == "flicker")
                              light->flicker = leadingInt(value) != 0;
                      });
    // Decided by the light's name, not by a key in the file.
    if (light->lightName.find("pCone") != std::string::npos)
        light->coneMesh = true;
    return light;
}

} // namespace QXE
