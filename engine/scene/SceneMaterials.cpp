/*
 * Fills materials from the text files of a scene. getMaterial hands out a material by name and
 * loads it on first use; loadMaterial reads the optional ".cfg" file first and the material's own
 * file second. Both go through forEachLine, so a bad line costs only itself, and both pass texture
 * lines to readTextureLine. Textures are shared between materials by path and owned by the
 * handler's list, while the slots hold plain pointers.
 */
#include "engine/files/File.h"
#include "engine/files/IOException.h"
#include "engine/files/Image.h"
#include "engine/files/OS.h"
#include "engine/graph/Track.h"
#include "engine/materials/MaterialNames.h"
#include "engine/math/Numbers.h"
#include "engine/scene/Hooks.h"
#include "engine/scene/SceneHandler.h"
#include "engine/scene/ScenePath.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

namespace QXE
{

namespace
{

// A line that cannot be applied; the reader logs it and goes on with the next line.
class LineError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The end of the text closes the last line too, so "a\nb" gives two lines and an empty text gives
// one empty line. Testing i == size first keeps text[i] inside the buffer. The views point into
// the text, which must outlive them.
std::vector<std::string_view> linesOf(const char* text, std::size_t size)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i)
        if (i == size || text[i] == '\n')
        {
            lines.emplace_back(text + start, i - start);
            start = i + 1;
        }
    return lines;
}

// Runs the step for every non-empty line of the file, logging a line that fails.
template <typename Step> void forEachLine(AssetFile& file, const std::string& logPath, Step step)
{
    const char* text = file.getBuffer();
    // A missing buffer or a size of zero or less counts as an empty file, which runs no step.
    const std::size_t size = text && file.size() > 0 ? static_cast<std::size_t>(file.size()) : 0;
    for (std::string_view line : linesOf(text, size))
    {
        const std::vector<std::string> words = splitWords(line);
        if (words.empty())
            continue;
        try
        {
            // The steps read values with words.at(1), so a key without its value throws
            // out_of_range and ends in the log below. Changes a step made before it threw are
            // kept.
            step(words);
        }
        catch (const IOException& error)
        {
            note("Error in material %s in line: %s\n%s", logPath.c_str(), std::string(line).c_str(),
                 error.what());
        }
        catch (const std::exception& error)
        {
            note("Error in material %s in line: %s\n%s", logPath.c_str(), std::string(line).c_str(),
                 error.what());
        }
    }
}

// A name from a scene file used below the read folder: refused when it would leave it.
const std::string& inside(const std::string& name)
{
    if (!staysInFolder(name))
        throw LineError("the name " + name + " leaves the scene folder");
    // This is the argument itself, not a copy, so it can stand directly inside a path expression.
    return name;
}

std::string lowerCase(std::string text)
{
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void addDefines(std::set<std::string>& set, std::initializer_list<const char*> names)
{
    set.insert(names.begin(), names.end());
}

// The "disp_opacity_mode" values.
void applyOpacityMode(Material& m, const std::string& value)
{
    // Each mode is accepted by name or by number. A value that matches none is ignored without a
    // log entry.
    if (value == "alphatest" || value == "1")
        addDefines(m.defines[0], {"HAS_LOCAL_OPACITY", "ALPHA_TEST"});
    else if (value == "alphablend" || value == "2")
    {
        addDefines(m.defines[0], {"HAS_LOCAL_OPACITY"});
        m.transparent = true;
        // This overwrites a type that an earlier "material_type" line set, while a later such line
        // replaces it again, so the order of lines in the file counts.
        m.materialType = 16;
    }
    else if (value == "displacement_local" || value == "3")
        addDefines(m.defines[0], {"USE_TESSELLATION", "HAS_LOCAL_DISPLACEMENT"});
    else if (value == "displacement_abs" || value == "4")
        addDefines(m.defines[0], {"USE_TESSELLATION", "HAS_ABS_DISPLACEMENT"});
}

// Keys whose value is one number for one field.
float* numberField(Material& m, const std::string& key)
{
    // Maps each key to a member of Material, so a new number key needs just one more row. The
    // returned pointer leads into m, and null tells the caller to try other keys.
    const struct
    {
        const char* key;
        float Material::*field;
    } fields[] = {
        {"tessellation_scale", &Material::tessellationScale},
        {"tessellation_bias", &Material::tessellationBias},
        {"diffuse_intensity", &Material::diffuseIntensity},
        {"specular_intensity", &Material::specularIntensity},
        {"reflect_intensity", &Material::reflectIntensity},
        {"specular_exponent", &Material::specularExponent},
        {"fresnel_intensity", &Material::fresnelIntensity},
        {"fresnel_exponent", &Material::fresnelExponent},
        {"fresnel_colorboost", &Material::fresnelColorBoost},
        {"transparency", &Material::transparency},
    };
    for (const auto& f : fields)
        if (key == f.key)
            return &(m.*(f.field));
    return nullptr;
}

} // namespace

// Falls back to the first material in the list when the name leaves the folder or loading fails,
// and returns null only if the list is empty. A failed material is dropped and not remembered, so
// the next request for it tries again.
Material* SceneHandler::getMaterial(const std::string& name)
{
    for (const std::unique_ptr<Material>& m : materials)
        if (m->name == name)
            return m.get();
    std::unique_ptr<Material> material(createMaterial(name.c_str()));
    if (!staysInFolder(name))
        note("material %s leaves the scene folder; not loaded", name.c_str());
    else if (loadMaterial(*material, dataPath + "materials/" + name))
    {
        materials.push_back(std::move(material));
        return materials.back().get();
    }
    return materials.empty() ? nullptr : materials.front().get();
}

// A material whose file does not exist takes both its config and its lines from "missing_mat"
// instead. Returns false only when the chosen file cannot be opened; lines that fail are logged
// and do not change the result.
bool SceneHandler::loadMaterial(Material& material, const std::string& path)
{
    material.resetToDefaults();
    std::string used = path;
    const bool missing = !File::exists(files, path);
    if (missing)
        used = dataPath + "materials/missing_mat";
    // The config goes first for two reasons: readTextureLine uses the anisotropy set there, and it
    // keeps the first texture of a slot, so a texture line in the config wins over one in the
    // material file.
    const bool configFound = readMaterialConfig(material, used);

    std::unique_ptr<AssetFile> file = openSceneFile(files, used);
    if (!file)
    {
        note("!!!error: no materials found - %s\n", path.c_str());
        return false;
    }
    if (missing)
        note("!!!error: no materials found - %s\n", path.c_str());

    // Errors are logged under the requested path, even when the lines come from "missing_mat".
    forEachLine(*file, path,
                [&](const std::vector<std::string>& words)
                {
                    const std::string& key = words[0];
                    if (key == "array")
                        material.arrayTexture = getTextureFactory()->loadTexture(
                            files, Image::ARRAY, dataPath + imageFolder() + inside(words.at(1)), 0);
                    else if (key == "u_animation" || key == "v_animation")
                    {
                        // Track files are named relative to the data folder itself, unlike images
                        // and videos, which have subfolders of their own.
                        AssetFile track(files, dataPath + inside(words.at(1)));
                        loadTrack(key == "u_animation" ? material.uAnimationTrack : material.vAnimationTrack,
                                  track);
                    }
                    else if (key == "theora")
                    {
                        material.startVideo(dataPath + "videos/" + inside(words.at(1)));
                        // The set keeps the material's address for animate(), which updates its
                        // video each frame, so the material must stay alive as long as it is
                        // listed. Moving its unique_ptr into the list does not change that
                        // address.
                        videoMaterials.insert(&material);
                    }
                    else if (!readTextureLine(material, words))
                        throw LineError("Parse error");
                });

    // Without a config the settings come from the same call the built-in materials use, again
    // after the textures are in place. Only SCENE_4 logs the absence.
    if (!configFound)
    {
        if (sceneId == SCENE_4)
            note("Warning! Can not find config file for material: %s", path.c_str());
        applyBuiltInMaterialSettings(&material);
    }
    return true;
}

// The result tells whether the config file exists, not whether its lines could be applied.
bool SceneHandler::readMaterialConfig(Material& m, const std::string& path)
{
    const std::string configPath = path + ".cfg";
    if (!File::exists(files, configPath))
        return false;
    AssetFile file(files, configPath);
    // Only the first valid type line counts; a second one is logged and skipped. An unknown type
    // name does not set the flag, so a valid line after it still works.
    bool typeSet = false;
    forEachLine(file, configPath,
                [&](const std::vector<std::string>& words)
                {
                    // The first matching branch takes the line. Texture slots are tried last, and
                    // a key that is not one of them either becomes a parse error.
                    const std::string& key = words[0];
                    if (key == "material_type")
                    {
                        const std::string& value = words.at(1);
                        std::int32_t code = 0;
                        if (typeSet || !materialTypeFromName(value, code))
                            throw LineError("Unknown material type: " + value);
                        m.materialType = code;
                        typeSet = true;
                    }
                    else if (const int shader = shaderIndex(key); shader >= 0)
                        m.shaderNames[shader] = words.at(1);
                    else if (const int set = defineSetIndex(key); set >= 0)
                    {
                        const std::string& value = words.at(1);
                        // At least one character must stand between the quotes: "" has size 2 and
                        // is refused.
                        if (value.size() < 3 || value.front() != '"' || value.back() != '"')
                            throw LineError("Invalid define list");
                        // The text between the quotes goes in as a single entry; it is not split
                        // here.
                        m.defines[set].insert(value.substr(1, value.size() - 2));
                    }
                    else if (key == "aniso")
                        m.anisotropy = leadingInt(words.at(1)) != 0;
                    else if (key == "has_emissive")
                    {
                        // Only the exact text "1" turns it on. Anything else, such as "1.0", is
                        // passed over without a log entry.
                        if (words.at(1) == "1")
                        {
                            m.defines[0].insert("HAS_LOCAL_EMISSIVE");
                            m.defines[1].insert("HAS_LOCAL_EMISSIVE");
                        }
                    }
                    else if (key == "disp_opacity_mode")
                        applyOpacityMode(m, words.at(1));
                    else if (key == "no_shadow_caster")
                        m.shadowCaster = false;
                    else if (key == "shadow_only")
                        m.shadowOnly = true;
                    else if (key == "billboard")
                    {
                        m.defines[0].insert("IS_BILLBOARD");
                        m.billboard = true;
                    }
                    else if (key == "two_sided")
                        m.twoSided = true;
                    else if (float* field = numberField(m, key))
                        *field = leadingFloat(words.at(1));
                    else if (key == "is_transparent")
                        m.transparent = leadingFloat(words.at(1)) != 0.0f;
                    else if (key == "is_reflective")
                        m.reflective = leadingFloat(words.at(1)) != 0.0f;
                    else if (!readTextureLine(m, words))
                        throw LineError("Parse error");
                });
    return true;
}

// Returns false only when the first word names no texture slot, which callers report as a parse
// error. True means the line was recognised, even if no texture could be loaded. A line that is
// too short throws and is logged by forEachLine.
bool SceneHandler::readTextureLine(Material& m, const std::vector<std::string>& words)
{
    int slot = 0;
    if (words.empty() || !textureSlotFromName(words[0], slot))
        return false;
    // The first texture of a slot stays. This test comes before the word count, so a short line
    // for a filled slot passes without an error.
    if (m.textures[slot])
        return true;
    if (words.size() < 6)
        throw std::out_of_range("a texture line needs a file, two numbers and two switches");
    const float a = leadingFloat(words[2]);
    const float b = leadingFloat(words[3]);
    const int c = leadingInt(words[4]);
    const int d = leadingInt(words[5]);
    const std::string path = dataPath + imageFolder() + inside(words[1]);

    Texture* texture = nullptr;
    // Failed built-in loads leave null entries in this list, hence the test of t. A texture found
    // here keeps the flags it was first loaded with, so the options on this line have no effect on
    // it.
    for (const std::unique_ptr<Texture>& t : textures)
        if (t && t->name == path)
        {
            texture = t.get();
            break;
        }
    if (!texture && loadTextures)
    {
        // Defaults that the options from the seventh word on can change. Slots 0 to 2 start as
        // sRGB if colorTextureIsSrgb is set, and only slot 0 takes the material's anisotropy. Of
        // "srgb" and "rgb" the last one wins; no option turns anisotropy off, and unknown options
        // are ignored.
        bool srgb = slot <= 2 && colorTextureIsSrgb;
        bool anisotropic = m.anisotropy != 0 && slot == 0;
        for (std::size_t i = 6; i < words.size(); ++i)
        {
            const std::string option = lowerCase(words[i]);
            if (option == "srgb")
                srgb = true;
            else if (option == "rgb")
                srgb = false;
            else if (option == "aniso")
                anisotropic = true;
        }
        unsigned flags =
            (anisotropic ? TextureFactory::ANISOTROPIC : 0u) | (srgb ? TextureFactory::SRGB : 0u);
        // One switch at zero is enough: 1 and 0 give nearest sampling just as 0 and 0 do.
        if (c == 0 || d == 0)
            flags |= TextureFactory::NEAREST_SAMPLING;
        if (std::unique_ptr<Texture> loaded =
                getTextureFactory()->loadTexture(files, Image::SINGLE, path, flags))
        {
            textures.push_back(std::move(loaded));
            texture = textures.back().get();
        }
        else
            note("Warning!: Can not read texture: %s", path.c_str());
    }
    // The slot stays empty and its numbers unset, so a later line for the same slot can still fill
    // it.
    if (!texture)
        return true;
    m.textures[slot] = texture;
    // Switches and numbers belong to the material, so two materials can share one texture and
    // still use different values.
    m.textureSwitches[slot][0] = c != 0;
    m.textureSwitches[slot][1] = d != 0;
    m.textureParams[slot][0] = a;
    m.textureParams[slot][1] = b;
    return true;
}

} // namespace QXE
