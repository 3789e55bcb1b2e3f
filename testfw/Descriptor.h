#pragma once

#include "zu/Json.h"

#include <string>
#include <vector>

namespace tfw
{

enum class GraphicsApi : int
{
    GL = 0,
    ES = 1,
    DX = 2,
    METAL = 3
};

enum class ComputeApi : int
{
    UNSET = 0,
    CL = 1,
    CS = 2,
    RS = 3
};

struct Version
{
    GraphicsApi type = GraphicsApi::GL;
    int major = -1;
    int minor = -1;
};

struct GraphicsConfig
{
    int red_size = 5;
    int green_size = 6;
    int blue_size = 5;
    int depth_size = 16;
    int alpha_size = -1;
    int stencil_size = -1;
    int samples = -1;
    bool exact = false;
};

struct GraphicsEnv
{
    std::vector<Version> versions;
    GraphicsConfig config;
    bool fullscreen = false;
};

struct ComputeEnv
{
    ComputeApi type = ComputeApi::UNSET;
    int config_index = 0; // position in the OpenCL device configuration list
    int iter_count = -1;
    bool dump = false;
    bool warmup = true;
    bool fastmath = true;
    bool verify = false;
    float verifyEps = 0.0f;
};

struct Environment
{
    int width = 0;
    int height = 0;
    std::string read_path; // ends with "/" when the host fills it in
    std::string write_path;
    GraphicsEnv graphics;
    ComputeEnv compute;
    std::string locale;
};

// One test's configuration; travels between host and plug-in as JSON.
struct Descriptor
{
    int version = 1;
    std::string test_id;
    std::string factory_method; // the export bound is "create_test_" + this
    Environment env;
    zu::JsonValue raw_config; // free-form test options
    std::string data_prefix;
    std::vector<std::string> preload_libs;

    // The member of raw_config when it has the asked kind, else the default.
    bool rawConfigBool(const std::string& key, bool defaultValue) const;
    double rawConfigNumber(const std::string& key, double defaultValue) const;
    // Raises std::runtime_error when the member is not a string.
    std::string rawConfigString(const std::string& key) const;
};

// Parses the text and reads it into descriptor. On failure returns false and puts
// the reason into *error (when given); fields read before the failure keep their values.
bool parseDescriptor(const std::string& text, Descriptor& descriptor, std::string* error);

// Updates descriptor in place from json; raises std::runtime_error on the first bad field.
void readDescriptor(const zu::JsonValue& json, Descriptor& descriptor);

// Reads one graphics API version object. typePath names the "type" key in the error texts.
void readVersion(const zu::JsonValue& json, Version& version, const std::string& typePath);

std::string descriptorToJson(const Descriptor& descriptor, bool compact);

// "GL", "ES", "DX" or "METAL"; empty for any other type value.
std::string graphicsApiName(const Version& version);

// The member's text; raises std::runtime_error "'<key>' not set or invalid type" otherwise.
std::string requireJsonString(const zu::JsonValue& object, const std::string& key);

} // namespace tfw
