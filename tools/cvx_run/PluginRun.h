#pragma once

#include "zu/Json.h"

#include <string>

// One plug-in run as the host drives it: bind the factory, hand over the
// descriptor and a graphics context, init and run on a worker thread.
struct PluginRunOptions
{
    std::string pluginPath;
    std::string factory;        // "create_test_" is put in front
    std::string descriptorText; // JSON of the whole descriptor
    int width = 1280;
    int height = 720;
    int cancelAfterMs = -1;     // set the cancelled flag after this long (-1: never)
};

struct PluginRunOutcome
{
    bool ran = false;      // the factory was bound and the test object made
    bool initOk = false;
    std::string error;     // why the run could not start
    std::string resultText;
};

PluginRunOutcome runPlugin(const PluginRunOptions& options);

// A descriptor with its defaults, the given ids and paths, and raw_config.
std::string makeDescriptor(const std::string& baseText, const std::string& testId, const std::string& readPath,
                           const std::string& writePath, int configIndex, int width, int height,
                           const zu::JsonValue& rawConfig);
