/*
 * Converts a test descriptor between its struct and JSON text. Reading goes from parseDescriptor
 * through readDescriptor down to one reader per nested object; writing mirrors that path from
 * descriptorToJson. The readers signal a bad field by throwing std::runtime_error, which
 * parseDescriptor turns into false and a message. Optional fields fall back to defaults that
 * repeat the initializers in the structs, so a default changed in one place has to be changed in
 * the other.
 */
#include "testfw/Descriptor.h"

#include "testfw/JsonFields.h"

#include <stdexcept>

namespace tfw
{

using namespace fields;

namespace
{

// The position of a name is the numeric value of its enum constant, and the code casts in both
// directions, so "DX" at index 2 is GraphicsApi::DX. Reordering a table or its enum alone would
// silently swap APIs. Both tables share apiNameCount and need that many entries.
const char* const graphicsApiNames[] = {"GL", "ES", "DX", "METAL"};
const char* const computeApiNames[] = {"UNSET", "CL", "CS", "RS"};
constexpr int apiNameCount = 4;

// The API "type" keys have texts of their own (one blank after "field").
int readApiType(const zu::JsonValue& parent, const char* const* names, const std::string& path)
{
    const zu::JsonValue& value = parent["type"];
    if (value.isNull())
        throw std::runtime_error("Required field is null: '" + path + "'");
    if (!value.isString())
        throw std::runtime_error("Type of required field is incorrect: '" + path + "'");
    // The lookup is exact, so "gl" is rejected where "GL" gives 0. The -1 for an unknown name must
    // not get past the check below, as callers cast the result straight to an enum.
    const int index = indexOfName(names, apiNameCount, value.string());
    if (index < 0)
        throwBadValue(path);
    return index;
}

// An enum variable can hold a number without a constant, so the index is checked before the table
// is read. The empty result tells computeToJson to leave out the key.
std::string computeApiName(ComputeApi type)
{
    const int index = static_cast<int>(type);
    return index >= 0 && index < apiNameCount ? computeApiNames[index] : "";
}

// A missing or wrongly typed key overwrites the field with its default instead of keeping what
// config held before.
void readGraphicsConfig(const zu::JsonValue& json, GraphicsConfig& config)
{
    config.red_size = optionalInt(json, "red_size", 5);
    config.green_size = optionalInt(json, "green_size", 6);
    config.blue_size = optionalInt(json, "blue_size", 5);
    config.alpha_size = optionalInt(json, "alpha_size", -1);
    config.samples = optionalInt(json, "samples", -1);
    config.stencil_size = optionalInt(json, "stencil_size", -1);
    config.exact = optionalBoolean(json, "exact", false);
    // The depth size is written but never read back.
    config.depth_size = 16;
}

// Versions are appended without clearing the list first, so graphics should start out empty, as it
// does in the fresh Environment from readDescriptor. Anything but an array under "versions" is
// ignored, but one bad element in an array throws.
void readGraphicsEnv(const zu::JsonValue& json, GraphicsEnv& graphics)
{
    const zu::JsonValue& versions = json["versions"];
    if (versions.isArray())
    {
        for (size_t i = 0; i < versions.size(); ++i)
        {
            Version version;
            readVersion(versions[i], version, "type");
            graphics.versions.push_back(version);
        }
    }
    readGraphicsConfig(json["config"], graphics.config);
    graphics.fullscreen = optionalBoolean(json, "fullscreen", false);
}

void readComputeEnv(const zu::JsonValue& json, ComputeEnv& compute)
{
    // The only required key here: "compute" may be absent altogether, but once present it must
    // name a known type, if only "UNSET".
    compute.type = static_cast<ComputeApi>(readApiType(json, computeApiNames, "type"));
    compute.config_index = optionalInt(json, "config_index", 0);
    compute.iter_count = optionalInt(json, "iter_count", -1);
    compute.dump = optionalBoolean(json, "dump", false);
    compute.warmup = optionalBoolean(json, "warmup", true);
    compute.fastmath = optionalBoolean(json, "fastmath", true);
    compute.verify = optionalBoolean(json, "verify", false);
    compute.verifyEps = static_cast<float>(optionalNumber(json, "verifyEps", 0.0));
}

void readEnvironment(const zu::JsonValue& json, Environment& env)
{
    env.width = optionalInt(json, "width", 0);
    env.height = optionalInt(json, "height", 0);
    env.read_path = optionalString(json, "read_path");
    env.write_path = optionalString(json, "write_path");
    // A null section is skipped, so the struct defaults stay in force and the required compute
    // type is not asked for.
    if (!json["graphics"].isNull())
        readGraphicsEnv(json["graphics"], env.graphics);
    if (!json["compute"].isNull())
        readComputeEnv(json["compute"], env.compute);
    env.locale = optionalString(json, "locale");
}

// Expects the caller to have checked that json is an array. The list is built locally, so an
// element that is not a string throws before the descriptor's own list is touched.
std::vector<std::string> readPreloadLibs(const zu::JsonValue& json)
{
    std::vector<std::string> libs;
    for (size_t i = 0; i < json.size(); ++i)
    {
        if (!json[i].isString())
            throw std::runtime_error("preload_libs array must contain strings");
        libs.push_back(json[i].string());
    }
    return libs;
}

zu::JsonValue versionToJson(const Version& version)
{
    zu::JsonValue json;
    json["type"] = graphicsApiName(version);
    json["major"] = version.major;
    json["minor"] = version.minor;
    return json;
}

zu::JsonValue graphicsToJson(const GraphicsEnv& graphics)
{
    zu::JsonValue json;
    // No versions stay null rather than an empty array; the reader takes both.
    zu::JsonValue& versions = json["versions"];
    for (const Version& version : graphics.versions)
        versions.push_back(versionToJson(version));

    zu::JsonValue& config = json["config"];
    config["red_size"] = graphics.config.red_size;
    config["green_size"] = graphics.config.green_size;
    config["blue_size"] = graphics.config.blue_size;
    config["depth_size"] = graphics.config.depth_size;
    config["alpha_size"] = graphics.config.alpha_size;
    config["stencil_size"] = graphics.config.stencil_size;
    config["samples"] = graphics.config.samples;
    config["exact"] = graphics.config.exact;

    json["fullscreen"] = graphics.fullscreen;
    return json;
}

zu::JsonValue computeToJson(const ComputeEnv& compute)
{
    zu::JsonValue json;
    // "UNSET" is a name like the others and is written out; only a value outside the table drops
    // the key.
    const std::string type = computeApiName(compute.type);
    if (!type.empty())
        json["type"] = type;
    json["config_index"] = compute.config_index;
    json["iter_count"] = compute.iter_count;
    json["dump"] = compute.dump;
    json["warmup"] = compute.warmup;
    json["fastmath"] = compute.fastmath;
    json["verify"] = compute.verify;
    json["verifyEps"] = compute.verifyEps;
    return json;
}

zu::JsonValue environmentToJson(const Environment& env)
{
    zu::JsonValue json;
    json["width"] = env.width;
    json["height"] = env.height;
    json["read_path"] = env.read_path;
    json["write_path"] = env.write_path;
    json["locale"] = env.locale;
    json["graphics"] = graphicsToJson(env.graphics);
    json["compute"] = computeToJson(env.compute);
    return json;
}

} // namespace

bool Descriptor::rawConfigBool(const std::string& key, bool defaultValue) const
{
    // A false or 0 stored in raw_config is returned as such; the default applies only when the
    // member has another kind.
    return raw_config[key].boolean(defaultValue);
}

double Descriptor::rawConfigNumber(const std::string& key, double defaultValue) const
{
    return raw_config[key].number(defaultValue);
}

std::string Descriptor::rawConfigString(const std::string& key) const
{
    // Unlike the bool and number accessors this one has no default, so callers must be ready for
    // the exception.
    return requireJsonString(raw_config, key);
}

std::string requireJsonString(const zu::JsonValue& object, const std::string& key)
{
    const zu::JsonValue& value = object[key];
    if (!value.isString())
        throw std::runtime_error("'" + key + "' not set or invalid type");
    return value.string();
}

std::string graphicsApiName(const Version& version)
{
    // Guards the table against an enum value outside 0 to 3.
    const int index = static_cast<int>(version.type);
    return index >= 0 && index < apiNameCount ? graphicsApiNames[index] : "";
}

void readVersion(const zu::JsonValue& json, Version& version, const std::string& typePath)
{
    // The type is read first and throws before any assignment, so a bad type leaves version
    // unchanged. A missing major or minor becomes -1.
    version.type = static_cast<GraphicsApi>(readApiType(json, graphicsApiNames, typePath));
    version.major = optionalInt(json, "major", -1);
    version.minor = optionalInt(json, "minor", -1);
}

// Fields are stored as they are read, so a failure at "factory_method" leaves the new version and
// test_id in place. Absent "preload_libs", "data_prefix" and "env" keep their previous values,
// which matters when a descriptor is reused.
void readDescriptor(const zu::JsonValue& json, Descriptor& descriptor)
{
    if (json.isNull())
        throw std::runtime_error("Object is null.");
    descriptor.version = toInt(requiredNumber(json, "version", "version"));
    descriptor.test_id = requiredString(json, "test_id", "test_id");
    descriptor.factory_method = requiredString(json, "factory_method", "factory_method");
    if (json["preload_libs"].isArray())
        descriptor.preload_libs = readPreloadLibs(json["preload_libs"]);
    if (json["data_prefix"].isString())
        descriptor.data_prefix = json["data_prefix"].string();
    if (!json["env"].isNull())
    {
        // Read into a fresh object and assigned only when complete: a bad field inside leaves the
        // old environment whole, and keys missing from the new one get defaults, not old values.
        Environment env;
        readEnvironment(json["env"], env);
        descriptor.env = env;
    }
    // Replaced without a check, so options from an earlier read do not survive when the key is
    // missing.
    descriptor.raw_config = json["raw_config"];
}

bool parseDescriptor(const std::string& text, Descriptor& descriptor, std::string* error)
{
    return parseAndRead(text, error, [&](const zu::JsonValue& json) { readDescriptor(json, descriptor); });
}

std::string descriptorToJson(const Descriptor& descriptor, bool compact)
{
    zu::JsonValue json;
    json["version"] = descriptor.version;
    json["test_id"] = descriptor.test_id;
    json["factory_method"] = descriptor.factory_method;
    // An empty list is left out, and readDescriptor then keeps whatever list its target already
    // holds.
    if (!descriptor.preload_libs.empty())
    {
        zu::JsonValue& libs = json["preload_libs"];
        for (const std::string& lib : descriptor.preload_libs)
            libs.push_back(zu::JsonValue(lib));
    }
    json["data_prefix"] = descriptor.data_prefix;
    json["env"] = environmentToJson(descriptor.env);
    json["raw_config"] = descriptor.raw_config;
    return zu::serializeJson(json, compact);
}

} // namespace tfw
