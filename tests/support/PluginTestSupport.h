#pragma once

// What the plug-in tests share: a data folder of their own and a run of a plug-in module as the
// host drives it.

#include "cvx/TestBaseCL.h"
#include "cvx/media/Image.h"
#include "cvx/media/PNG.h"
#include "engine/files/RunContext.h"
#include "testfw/TestResult.h"
#include "tests/support/HoldDisplay.h"
#include "tests/support/PluginRun.h"
#include "zu/Json.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace plugintest
{

// The authored data folder of the tests (the descriptors' data prefix "cvx"), a read path.
inline std::filesystem::path sourceData()
{
    return std::filesystem::path(CORVANE_DATA_SOURCE_DIR) / "sync/data/cvx";
}

// A read path below the temporary folder holding copies of chosen data files, removed with the object.
class DataFolder
{
public:
    explicit DataFolder(const std::vector<std::string>& copies)
    {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() / ("corvane_plugin_test_" + std::to_string(random()));
        std::filesystem::create_directories(path_ / "out");
        for (const std::string& name : copies)
            copy(name);
    }
    ~DataFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    void copy(const std::string& name) const
    {
        std::filesystem::create_directories((path_ / name).parent_path());
        std::filesystem::copy_file(sourceData() / name, path_ / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void write(const std::string& name, const std::string& content) const
    {
        std::filesystem::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name, std::ios::binary) << content;
    }
    void savePicture(const std::string& name, const cvx::Image& image) const
    {
        std::filesystem::create_directories((path_ / name).parent_path());
        cvx::PNG::save(image, (path_ / name).string(), false);
    }
    void remove(const std::string& name) const { std::filesystem::remove(path_ / name); }

    std::string readPath() const { return path_.string() + "/"; }
    std::string writePath() const { return (path_ / "out").string() + "/"; }

    // A run of the folder's own for what a test builds without the plug-in, made at the first call.
    QXE::RunContext& run()
    {
        if (!run_)
            run_ = std::make_unique<QXE::RunContext>(readPath(), writePath(), nullptr);
        return *run_;
    }

private:
    std::filesystem::path path_;
    std::unique_ptr<QXE::RunContext> run_;
};

// The shaders every renderer needs.
inline const std::vector<std::string> shaderFiles = {"src_gl/common/common/fsq.vs",
                                                     "src_gl/common/common/fsq.fs"};

struct Run
{
    PluginRunOutcome outcome;
    std::vector<tfw::TestResult> results;
    std::string log; // what the plug-in printed
};

// When a run is cancelled: this many milliseconds after its start (0: before it starts, -1: never),
// or, intoRun, after its init returned, however long the start-up took.
struct CancelAt
{
    // Not explicit: the callers' plain milliseconds are a time from the start.
    CancelAt(int ms = -1) : ms(ms) {}
    static CancelAt intoRun(int ms)
    {
        CancelAt at(ms);
        at.fromRun = true;
        return at;
    }
    int ms;
    bool fromRun = false;
};

// Loads build/plugins/<name>.so and runs its test on the configuration of that index with the
// given raw_config, as the host would (graphics context, runner thread, optional cancel).
inline Run runTest(const std::string& name, const DataFolder& data, const zu::JsonValue& rawConfig,
                   CancelAt cancel = {}, int configIndex = 0)
{
    PluginRunOptions options;
    options.pluginPath = std::string(CORVANE_PLUGIN_DIR) + "/" + name + ".so";
    options.factory = name;
    options.width = 320;
    options.height = 180;
    options.cancelAfterMs = cancel.ms;
    options.cancelIntoRun = cancel.fromRun;
    options.descriptorText = makeDescriptor("", name, data.readPath(), data.writePath(), configIndex,
                                            options.width, options.height, rawConfig);
    holdDisplay();
    Run run;
    testing::internal::CaptureStdout();
    run.outcome = runPlugin(options);
    run.log = testing::internal::GetCapturedStdout();
    std::string error;
    if (!tfw::parseTestResultList(run.outcome.resultText, run.results, &error))
        ADD_FAILURE() << "result JSON: " << error << "\n" << run.outcome.resultText;
    return run;
}

// Runs a test object from its classes (PluginClassRun) on the given data and expects one passing
// result; a failure ends the calling function only.
inline void runPassing(PluginClassRun& classes, cvx::TestBaseCL& test, const std::string& testId,
                       const DataFolder& data, const zu::JsonValue& rawConfig)
{
    ASSERT_TRUE(classes.isValid()) << classes.error();
    ASSERT_TRUE(classes.run(test, testId, data.readPath(), data.writePath(), rawConfig)) << test.result();
    ASSERT_EQ(test.results().size(), 1u);
    EXPECT_EQ(test.results()[0].status, tfw::TestResult::OK) << test.results()[0].error_string;
}

// raw_config, built as Config().set("itercount", 2).set("warmup", false).
struct Config
{
    Config() { raw.makeObject(); }
    template <typename T> Config& set(const char* key, T value)
    {
        raw[key] = value;
        return *this;
    }
    operator const zu::JsonValue&() const { return raw; }

    zu::JsonValue raw;
};

} // namespace plugintest
