/*
 * Turns a scene's XML file into field values of SceneHandler. readSceneSettings loads, checks and
 * parses the text, then sends a SceneXML visitor through the document, which hands the elements
 * back one at a time to applySceneSetting. A setting that is absent, empty or out of its checked
 * range leaves the field as it was.
 */
#include "engine/files/File.h"
#include "engine/files/OS.h"
#include "engine/math/Numbers.h"
#include "engine/scene/SceneHandler.h"
#include "engine/scene/ScenePath.h"
#include "engine/scene/SceneXML.h"
#include "zu/XmlText.h"

#include <algorithm>
#include <cstring>

namespace QXE
{

namespace
{

// Widest field of view the free camera takes, in degrees.
constexpr float maxCameraFov = 179.0f;

// Takes all three numbers or none: "1 2" gives a default vector, not one with 1 and 2 in it.
Vector3D threeFloats(const char* text)
{
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (scanFloats(text, v, 3) < 3)
        return {};
    return {v[0], v[1], v[2]};
}

// Exact match only, so "True" and "1" both count as false.
bool isTrue(const char* text)
{
    return std::strcmp(text, "true") == 0;
}

// A folder the scene names: kept only when it stays inside the read folder.
void storeFolder(std::string& target, const char* key, const char* text)
{
    if (!staysInFolder(text))
    {
        note("scene setting %s: %s leaves the read folder; ignored", key, text);
        return;
    }
    target = text;
}

} // namespace

bool SceneXML::VisitEnter(const TiXmlElement& element, const TiXmlAttribute*)
{
    if (state == -1)
    {
        // Returning false makes TinyXML skip this element's children but still offer its next
        // sibling, so a leading element of another name does not end the search.
        if (element.ValueStr() != "XZB_SCENE_SETTINGS")
            return false;
        state = 1;
        return true;
    }
    handler->applySceneSetting(element);
    return true;
}

void SceneHandler::readSceneSettings(const std::string& path)
{
    std::unique_ptr<AssetFile> file = openSceneFile(files, path);
    if (!file)
    {
        note("scene xml is missing...");
        return;
    }
    TiXmlDocument document;
    const char* text = file->getBuffer();
    // A negative size is clamped to 0 before the cast, which would otherwise turn it into a huge
    // length.
    if (text)
    {
        // The file comes from the data folder: a text the XML library would mishandle sets nothing.
        const std::string fault = zu::xmlTextFault(
            std::string_view(text, static_cast<std::size_t>(std::max<std::int64_t>(file->size(), 0))));
        if (!fault.empty())
        {
            note("scene xml %s is refused: %s", path.c_str(), fault.c_str());
            return;
        }
        document.Parse(text, nullptr, TIXML_DEFAULT_ENCODING);
    }
    SceneXML visitor(this);
    document.Accept(&visitor);
}

void SceneHandler::applySceneSetting(const TiXmlElement& element)
{
    // GetText gives null for an element whose first child is not text, so one that merely groups
    // others sets nothing itself, while its children are still visited.
    const char* text = element.GetText();
    if (!text)
        return;
    const std::string& key = element.ValueStr();
    // Keys match by exact spelling and case; an unknown key falls through the chain without a
    // note.
    if (key == "background_color")
        backgroundColor = threeFloats(text);
    else if (key == "light_dir")
        lightDirection = baseLightDirection = threeFloats(text);
    else if (key == "fog_density")
        fogDensity = leadingFloat(text);
    else if (key == "torches_enabled")
        torchesEnabled = isTrue(text);
    else if (key == "camera_near")
        cameraNear = leadingFloat(text);
    else if (key == "camera_position")
        cameraPosition = threeFloats(text);
    else if (key == "light_color")
        lightColor = threeFloats(text);
    else if (key == "animation_multiplier")
        animationMultiplier = leadingFloat(text);
    else if (key == "shadow_method")
        shadowMethod = text;
    else if (key == "soft_shadow_enabled")
        softShadowEnabled = isTrue(text);
    else if (key == "color_texture_is_srgb")
        colorTextureIsSrgb = isTrue(text);
    else if (key == "mblur_enabled")
        motionBlurEnabled = isTrue(text);
    else if (key == "depth_of_field_enabled")
        depthOfFieldEnabled = isTrue(text);
    else if (key == "fps_cam_fov")
    {
        const float fov = leadingFloat(text);
        // 179 is accepted, while 0 and 180 keep the earlier value. A NaN fails both comparisons
        // and is dropped too.
        if (fov > 0.0f && fov <= maxCameraFov)
            fpsCameraFov = fov;
    }
    else if (key == "envmap_size" || key == "shadowmap_size" || key == "play_time")
    {
        const int value = leadingInt(text);
        std::int32_t& target = key == "envmap_size"      ? envMapSize
                               : key == "shadowmap_size" ? shadowMapSize
                                                         : playTime;
        // Zero and negative numbers leave the chosen field unchanged.
        if (value > 0)
            target = value;
    }
    else if (key == "datapath")
        storeFolder(dataPath, "datapath", text);
    else if (key == "primary_mesh_path")
        storeFolder(primaryMeshPath, "primary_mesh_path", text);
    else if (key == "num_shadows")
        numShadows = leadingInt(text);
}

} // namespace QXE
