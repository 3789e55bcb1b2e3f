// The optical-flow plug-in run end to end as the host runs it, on a small pinwheels clip.
#include "tests/cl_driftel/test/FlowTestSupport.h"

namespace
{

using plugintest::Config;

// The selection lines a warm-up run can log, one for each candidate.
const char* const warmUpLines[] = {"TVL1 - buffer codepath selected", "TVL1 - unorm image codepath selected",
                                   "TVL1 - unorm image codepath with local iter selected"};

// GoogleTest builds a new fixture for each test, so a test may remove or replace files in its
// folder without affecting the others. Cases within one test share the folder and have to restore
// it.
class TVL1PluginTest : public ::testing::Test
{
protected:
    TVL1PluginTest() : data(plugintest::shaderFiles)
    {
        for (const std::string& kernel : flowtest::kernelFiles)
            data.copy(kernel);
        flowtest::placeClip(data, "pinwheels.ogg", "pinwheels_1fps.ogg");
    }

    // A negative delay is the default for runs that are not to be cancelled. The checks here are
    // EXPECTs because GoogleTest's ASSERT macros need a void function; callers therefore assert
    // the result count again before they index it.
    plugintest::Run run(const zu::JsonValue& raw, int cancelAfterMs = -1)
    {
        plugintest::Run run = plugintest::runTest("cl_driftel", data, raw, cancelAfterMs);
        EXPECT_TRUE(run.outcome.ran) << run.outcome.error;
        EXPECT_EQ(run.results.size(), 1u);
        return run;
    }

    // The closing line break makes the match cover the end of the line, so "iterCount: 2" is not
    // found in "iterCount: 20".
    static bool logs(const plugintest::Run& run, const std::string& line)
    {
        return run.log.find("[INFO ]: " + line + "\n") != std::string::npos;
    }

    plugintest::DataFolder data;
};

TEST_F(TVL1PluginTest, WarmUpRunScoresMegapixelsPerSecond)
{
    const plugintest::Run r = run(Config().set("itercount", 2));
    ASSERT_EQ(r.results.size(), 1u);
    const tfw::TestResult& result = r.results[0];
    EXPECT_EQ(result.status, tfw::TestResult::OK) << result.error_string;
    EXPECT_EQ(result.test_id, "cl_driftel");
    EXPECT_EQ(result.unit, "mpixel/sec");
    EXPECT_GT(result.score, 0.0);
    EXPECT_EQ(result.compute_result.iteration_count, 2);
    int chosen = 0;
    // Each match adds 1, so the sum shows that exactly one candidate was selected, not merely that
    // the expected one was logged.
    for (const char* line : warmUpLines)
        chosen += logs(r, line);
    EXPECT_EQ(chosen, 1) << r.log;
    // PoCL is a CPU device: only the buffer path is timed.
    EXPECT_TRUE(logs(r, "TVL1 - buffer codepath selected")) << r.log;
    EXPECT_TRUE(logs(r, "iterCount: 2")) << r.log;
    // These lines begin with a measured time that differs from run to run, so only their fixed
    // endings are searched for.
    for (const char* part : {" sec - cl compute\n", " sec - cl read\n", " sec - gl render\n"})
        EXPECT_NE(r.log.find(part), std::string::npos) << part << r.log;
}

TEST_F(TVL1PluginTest, CancelLeavesNoScore)
{
    // The run uses the default settings and is cancelled after 300 ms. It must still deliver one
    // result, with -1 as its score.
    const plugintest::Run r = run(Config(), 300);
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].status, tfw::TestResult::CANCELLED) << r.results[0].error_string;
    EXPECT_EQ(r.results[0].score, -1.0);
    EXPECT_EQ(r.results[0].unit, "");
}

TEST_F(TVL1PluginTest, MissingFilesFailWithTheirText)
{
    // The text is the start of the expected error; the full path of the missing file must appear
    // in it as well.
    struct Case
    {
        std::string missing;
        std::string text;
    };
    const Case cases[] = {
        {flowtest::mediaFolder + "pinwheels_1fps.ogg", "The file does not exist="},
        {"src_cl/desktop/opticalflow_tvl1/tvl1_bfr.cl", "File not found: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.missing);
        data.remove(c.missing);
        const plugintest::Run r = run(Config().set("itercount", 1));
        ASSERT_EQ(r.results.size(), 1u);
        EXPECT_EQ(r.results[0].status, tfw::TestResult::FAILED);
        const std::string& text = r.results[0].error_string;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        EXPECT_NE(text.find(data.readPath() + c.missing), std::string::npos) << text;
        // The removed file is put back before the next case. Otherwise the kernel case would stop
        // at the missing clip.
        if (c.missing.find(".ogg") != std::string::npos)
            flowtest::placeClip(data, "pinwheels.ogg", "pinwheels_1fps.ogg");
        else
            data.copy(c.missing);
    }
}

// The clip and the kernels are read through the run: a link out of the read folder is refused
// naming the file, and one the run's budget cannot hold fails the run on its size before a byte of
// it is read.
TEST_F(TVL1PluginTest, FilesAreReadThroughTheRun)
{
    const std::string clip = flowtest::mediaFolder + "pinwheels_1fps.ogg";
    const std::string kernel = "src_cl/desktop/opticalflow_tvl1/tvl1_bfr.cl";
    // The read path ends in a slash, so parent_path() only strips that slash and the new folder
    // lies beside the read folder. Its name begins with the read folder's full name, so comparing
    // plain path prefixes would not tell the two apart.
    const std::filesystem::path outside =
        std::filesystem::path(data.readPath()).parent_path().string() + ".outside";
    std::filesystem::create_directories(outside);
    struct Case
    {
        std::string file;
        bool linked;
        std::string text;
    };
    // Each file is tried once as a link and once oversized. The size texts stop before the
    // budget's value, so the test does not depend on that number.
    const Case cases[] = {
        {clip, true, "path 'pinwheels_1fps.ogg' refused: a link leads outside the data folder"},
        {clip, false, "script stopped: video pinwheels_1fps.ogg file needs 1073741824 bytes, past the "},
        {kernel, true, "path '" + kernel + "' refused: a link leads outside the data folder"},
        {kernel, false, "script stopped: kernel source " + kernel + " needs 1073741824 bytes, past the "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::filesystem::path inside = std::filesystem::path(data.readPath()) / c.file;
        // The linked file keeps its content and only moves, so its location alone can cause the
        // refusal. In the other case the file grows to 1 << 30 = 1073741824 bytes, the number the
        // expected text names.
        if (c.linked)
        {
            std::filesystem::rename(inside, outside / inside.filename());
            std::filesystem::create_symlink(outside / inside.filename(), inside);
        }
        else
            std::filesystem::resize_file(inside, 1ull << 30);
        const plugintest::Run r = run(Config().set("itercount", 1));
        ASSERT_EQ(r.results.size(), 1u);
        EXPECT_EQ(r.results[0].status, tfw::TestResult::FAILED);
        EXPECT_EQ(r.results[0].error_string.rfind(c.text, 0), 0u) << r.results[0].error_string;
        // The entry is removed before the restore because copying onto a link would write to the
        // file outside the folder.
        data.remove(c.file);
        if (c.file == clip)
            flowtest::placeClip(data, "pinwheels.ogg", "pinwheels_1fps.ogg");
        else
            data.copy(c.file);
    }
    // This folder is not inside the data folder, so the test deletes it itself.
    std::filesystem::remove_all(outside);
}

// A path outside 0..2 is a broken precondition: the run fails with its text and the host goes on.
TEST_F(TVL1PluginTest, CodePathOutsideTheRangeFails)
{
    // These values lie one step past either end of the range. Warm-up is off so that the setting
    // chooses the path.
    for (int codePath : {3, -1})
    {
        const plugintest::Run r = run(Config().set("warmup", false).set("codePath", codePath));
        ASSERT_EQ(r.results.size(), 1u);
        EXPECT_EQ(r.results[0].status, tfw::TestResult::FAILED);
        const std::string& text = r.results[0].error_string;
        EXPECT_NE(text.find("cond: (0 <= codePath && codePath <= 2) in TVL1App::appInitialize"),
                  std::string::npos)
            << text;
    }
    // A valid path in the same process and data folder must still succeed after the two failures.
    const plugintest::Run after = run(Config().set("warmup", false).set("codePath", 1).set("itercount", 1));
    ASSERT_EQ(after.results.size(), 1u);
    EXPECT_EQ(after.results[0].status, tfw::TestResult::OK) << after.results[0].error_string;
}

} // namespace
