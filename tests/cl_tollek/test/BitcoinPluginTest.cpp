// The mining plug-in run end to end as the host runs it.
#include "cvx/TimedLoop.h"
#include "tests/support/PluginTestSupport.h"

namespace
{

using plugintest::Config;
using plugintest::DataFolder;

const std::string kernelFile = "src_cl/desktop/bitcoin/bitcoin.cl";
const std::string pictureFile = "media/desktop/bitcoin/bitcoin_frame.png";

// The seconds of the loop's closing "<seconds> sec" line, or -1 without one.
double loggedLoopSeconds(const std::string& log)
{
    // The newline keeps the " sec - cl compute" line from matching, and searching from the end
    // takes the last line that does.
    const std::string end = " sec\n";
    const size_t at = log.rfind(end);
    if (at == std::string::npos)
        return -1;
    // The number lies between the last ": " before the unit and the unit itself. In "[INFO ]: 5.02
    // sec" the colon is at 7 and the unit at 13, so the four characters from 9 are read.
    const size_t start = log.rfind(": ", at);
    return start == std::string::npos ? -1 : std::stod(log.substr(start + 2, at - start - 2));
}

// googletest builds a new fixture for each test, so each starts with a folder of its own holding
// an intact kernel and picture.
class BitcoinPluginTest : public ::testing::Test
{
protected:
    BitcoinPluginTest() : data(plugintest::shaderFiles)
    {
        data.copy(kernelFile);
        data.copy(pictureFile);
    }

    // A run that did not go through fails the test here with its error text, but EXPECT does not
    // stop it, so callers still check the number of results before using one.
    plugintest::Run run(const zu::JsonValue& raw, int cancelAfterMs = -1)
    {
        plugintest::Run run = plugintest::runTest("cl_tollek", data, raw, cancelAfterMs);
        EXPECT_TRUE(run.outcome.ran) << run.outcome.error;
        return run;
    }

    DataFolder data;
};

TEST_F(BitcoinPluginTest, TwoIterationsWithoutWarmUpScoreHashesPerSecond)
{
    const plugintest::Run r = run(Config().set("itercount", 2).set("warmup", false));
    ASSERT_EQ(r.results.size(), 1u);
    const tfw::TestResult& result = r.results[0];
    EXPECT_EQ(result.status, tfw::TestResult::OK) << result.error_string;
    // The loop's time budget ends it early only when the first iteration used it all up (a slow
    // or busy machine).
    const int iterations = result.compute_result.iteration_count;
    if (iterations == 1)
    {
        // Without the closing line the helper gives -1, which fails this check too: a lone
        // iteration passes only with a logged time that reached the budget.
        EXPECT_GE(loggedLoopSeconds(r.log), cvx::loopBudgetMs / 1000.0) << r.log;
    }
    else
    {
        EXPECT_EQ(iterations, 2);
    }
    EXPECT_GT(result.score, 0.0);
    EXPECT_EQ(result.unit, "mhash/sec");
    EXPECT_EQ(result.test_id, "cl_tollek");
    EXPECT_NE(r.log.find("[INFO ]: iterCount: " + std::to_string(iterations) + "\n"), std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find(" sec - cl compute\n"), std::string::npos) << r.log;
    // No size search without warm-up: none of its "\t<ms> ms" lines.
    EXPECT_EQ(r.log.find("[INFO ]: \t"), std::string::npos) << r.log;
}

TEST_F(BitcoinPluginTest, IterationLimitsBelowOneStillRunOnce)
{
    // The lowest useful limit, zero and a negative number all have to give one complete iteration,
    // not an empty run or an error.
    for (int itercount : {1, 0, -5})
    {
        const plugintest::Run r = run(Config().set("itercount", itercount).set("warmup", false));
        ASSERT_EQ(r.results.size(), 1u);
        EXPECT_EQ(r.results[0].status, tfw::TestResult::OK) << r.results[0].error_string;
        EXPECT_EQ(r.results[0].compute_result.iteration_count, 1) << "itercount " << itercount;
    }
}

TEST_F(BitcoinPluginTest, CancelInFirstIterationLeavesNoScore)
{
    const plugintest::Run r = run(Config().set("warmup", false), 0);
    ASSERT_EQ(r.results.size(), 1u);
    const tfw::TestResult& result = r.results[0];
    EXPECT_EQ(result.status, tfw::TestResult::CANCELLED);
    EXPECT_EQ(result.error_string, "Test cancelled");
    // Neither -1 nor the empty unit can be taken for a measurement: a finished run has a score
    // above zero and at least one iteration.
    EXPECT_EQ(result.score, -1.0);
    EXPECT_EQ(result.unit, "");
    EXPECT_EQ(result.compute_result.iteration_count, -1);
}

TEST_F(BitcoinPluginTest, BadDataFailsWithItsText)
{
    struct Case
    {
        const char* what;
        std::function<void(const DataFolder&)> spoil;
        std::string error;
    };
    const Case cases[] = {
        {"missing picture", [](const DataFolder& d) { d.remove(pictureFile); }, "File not found: "},
        {"RGB picture",
         [](const DataFolder& d) { d.savePicture(pictureFile, cvx::Image(8, 4, cvx::Image::RGB)); },
         "Unsupported picture format: " + pictureFile + " must be an 8-bit RGBA PNG"},
        {"text as picture", [](const DataFolder& d) { d.write(pictureFile, "not a picture"); },
         "Invalid png file"},
        {"missing kernel", [](const DataFolder& d) { d.remove(kernelFile); }, "File not found: "},
    };
    for (const Case& c : cases)
    {
        // A new folder per case keeps one case's damage out of the next: the text left as the
        // picture by the third could otherwise be what fails the missing-kernel case.
        DataFolder spoilt(plugintest::shaderFiles);
        spoilt.copy(kernelFile);
        spoilt.copy(pictureFile);
        c.spoil(spoilt);
        // Calls runTest directly because the fixture's run expects outcome.ran, while these runs
        // have to fail at initialization.
        const plugintest::Run r = plugintest::runTest("cl_tollek", spoilt, Config().set("itercount", 1));
        EXPECT_FALSE(r.outcome.initOk) << c.what;
        ASSERT_EQ(r.results.size(), 1u) << c.what;
        EXPECT_EQ(r.results[0].status, tfw::TestResult::FAILED) << c.what;
        // Position 0 means the message starts with the expected text; whatever follows it is not
        // checked.
        EXPECT_EQ(r.results[0].error_string.find(c.error), 0u) << c.what << ": " << r.results[0].error_string;
    }
}

} // namespace
