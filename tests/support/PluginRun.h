#pragma once

#include "tests/support/GlxGraphicsContext.h"
#include "zu/Json.h"

#include <chrono>
#include <string>

namespace tfw
{
class TestBase;
}

// One plug-in run as the host drives it: bind the factory, hand over the
// descriptor and a graphics context, init and run on a worker thread.
struct PluginRunOptions
{
    std::string pluginPath;
    std::string factory;        // "create_test_" is put in front
    std::string descriptorText; // JSON of the whole descriptor
    int width = 1280;
    int height = 720;
    int cancelAfterMs = -1; // set the cancelled flag after this long (0: before the start, -1: never)
    // Counts cancelAfterMs from the end of the test's init, when its run starts, instead of its start.
    bool cancelIntoRun = false;
};

struct PluginRunOutcome
{
    bool ran = false; // the factory was bound and the test object made
    bool initOk = false;
    std::string error; // why the run could not start
    std::string resultText;
    // When the cancel flag was set (only when cancelSet) and when the test's init and run returned.
    bool cancelSet = false;
    std::chrono::steady_clock::time_point cancelSetAt;
    std::chrono::steady_clock::time_point returnedAt;
};

PluginRunOutcome runPlugin(const PluginRunOptions& options);

// A descriptor with its defaults, the given ids and paths, and raw_config.
std::string makeDescriptor(const std::string& baseText, const std::string& testId,
                           const std::string& readPath, const std::string& writePath, int configIndex,
                           int width, int height, const zu::JsonValue& rawConfig);

// Runs test objects made straight from a plug-in's classes (no module) the way the host drives a
// plug-in: descriptor, the graphics context of a hidden window, init and, when that succeeds, run,
// all on the calling thread. The context outlives the test objects run with it.
class PluginClassRun
{
public:
    PluginClassRun(int width, int height);

    // False (error says why) when the display gives no OpenGL context.
    bool isValid() { return graphics_.isValid(); }
    const std::string& error() const { return graphics_.error(); }

    // Runs test on the configuration of that index with a descriptor of makeDescriptor's defaults.
    // Returns init's answer; the context is released before the call returns.
    bool run(tfw::TestBase& test, const std::string& testId, const std::string& readPath,
             const std::string& writePath, const zu::JsonValue& rawConfig, int configIndex = 0);

private:
    GlxGraphicsContext graphics_;
};
