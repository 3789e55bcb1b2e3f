// The diagnostic plug-in run end to end as the host runs it.
#include "tests/support/PluginTestSupport.h"

#include <functional>

namespace
{

using plugintest::Config;
using plugintest::DataFolder;

// The same path is the one DiagQueries::init loads, so a case that writes to this file replaces
// the kernel the plug-in builds.
const std::string kernelFile = "src_cl/desktop/diag/copy.cl";
const std::string pictureFile = "media/desktop/diag/logo_frame.png";

// The authored files, with one of them changed by spoil.
plugintest::Run runWith(const std::function<void(const DataFolder&)>& spoil, const zu::JsonValue& raw,
                        int cancelAfterMs = -1)
{
    // The folder starts with the shared shader files and gets the kernel and the picture on top.
    // spoil has to come after both copies, because it may overwrite or remove either of them, and
    // before runTest, which reads the result.
    DataFolder data(plugintest::shaderFiles);
    data.copy(kernelFile);
    data.copy(pictureFile);
    spoil(data);
    plugintest::Run run = plugintest::runTest("cl_vesk", data, raw, cancelAfterMs);
    // A run whose init fails still has to count as run, since the picture cases come through here
    // too. EXPECT is used because gtest's ASSERT macros cannot return from a function that yields
    // a value.
    EXPECT_TRUE(run.outcome.ran) << run.outcome.error;
    return run;
}

// Leaves the authored files as they are, for the tests that need an unspoiled run.
void keep(const DataFolder&) {}

TEST(DiagPluginTest, CorrectCopiesGiveStatusOk)
{
    // One pass copies and checks all seven sizes; a limit of one iteration ends the loop after it
    // however long the pass took, so a slow machine gives the same result.
    const plugintest::Run r = runWith(keep, Config().set("itercount", 1));
    // ASSERT rather than EXPECT: it leaves the test at once, so results[0] is not read from an
    // empty list.
    ASSERT_EQ(r.results.size(), 1u);
    const tfw::TestResult& result = r.results[0];
    EXPECT_EQ(result.status, tfw::TestResult::OK) << result.error_string;
    EXPECT_EQ(result.error_string, "");
    EXPECT_EQ(result.score, 1.0);
    EXPECT_EQ(result.unit, "status");
    EXPECT_EQ(result.compute_result.iteration_count, 1);
    EXPECT_EQ(result.test_id, "cl_vesk");
    EXPECT_NE(r.log.find("[INFO ]: iterCount: 1\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(" sec - cl compute\n"), std::string::npos) << r.log;
}

TEST(DiagPluginTest, WrongCopiesFail)
{
    struct Case
    {
        const char* what;
        const char* kernel;
        // The start of the expected error text, not the whole of it; the check below asks for a
        // match at position 0.
        std::string error;
    };
    // Element 0 of the pattern is 0, so writing zeros is first noticed at element 1, while adding
    // one already shows at element 0. With one element per work-item, the first size fills only
    // 32768 of the 16777216 elements. What the rest of the new buffer holds is undefined, so that
    // text stops before the index.
    const Case cases[] = {
        {"writes zeros",
         "__kernel void copy(__global const float* s, __global float* d, int n)\n"
         "{ for (int i = get_global_id(0); i < n; i += get_global_size(0)) d[i] = 0.0f; }\n",
         "Copy check failed at work size 32768: element 1 holds 0 instead of 1"},
        {"copies one element per work-item",
         "__kernel void copy(__global const float* s, __global float* d, int n)\n"
         "{ d[get_global_id(0)] = s[get_global_id(0)]; }\n",
         "Copy check failed at work size 32768: element "},
        {"adds one",
         "__kernel void copy(__global const float* s, __global float* d, int n)\n"
         "{ for (int i = get_global_id(0); i < n; i += get_global_size(0)) d[i] = s[i] + 1.0f; }\n",
         "Copy check failed at work size 32768: element 0 holds 1 instead of 0"},
        {"does not build", "__kernel void copy(", "CL_BUILD_PROGRAM_FAILURE"},
    };
    for (const Case& c : cases)
    {
        // Only the kernel's source changes from case to case. The lambda may capture by reference
        // because runWith calls it before returning.
        const plugintest::Run r = runWith([&](const DataFolder& d) { d.write(kernelFile, c.kernel); },
                                          Config().set("itercount", 1));
        ASSERT_EQ(r.results.size(), 1u) << c.what;
        EXPECT_EQ(r.results[0].status, tfw::TestResult::FAILED) << c.what;
        EXPECT_EQ(r.results[0].error_string.find(c.error), 0u) << c.what << ": " << r.results[0].error_string;
        EXPECT_EQ(r.results[0].unit, "") << c.what;
    }
}

TEST(DiagPluginTest, BadPictureFailsWithItsText)
{
    struct Case
    {
        const char* what;
        std::function<void(const DataFolder&)> spoil;
        // Also a prefix: the RGBA case spells out the path and the required format, the other two
        // only the opening words.
        std::string error;
    };
    const Case cases[] = {
        {"missing", [](const DataFolder& d) { d.remove(pictureFile); }, "File not found: "},
        {"RGBA", [](const DataFolder& d) { d.savePicture(pictureFile, cvx::Image(8, 4, cvx::Image::RGBA)); },
         "Unsupported picture format: " + pictureFile + " must be an 8-bit RGB PNG"},
        {"grey", [](const DataFolder& d) { d.savePicture(pictureFile, cvx::Image(8, 4, cvx::Image::GREY)); },
         "Unsupported picture format: "},
    };
    for (const Case& c : cases)
    {
        // The picture is refused during init, so the outcome reports a failed init and the single
        // result carries the reason.
        const plugintest::Run r = runWith(c.spoil, Config().set("itercount", 1));
        EXPECT_FALSE(r.outcome.initOk) << c.what;
        ASSERT_EQ(r.results.size(), 1u) << c.what;
        EXPECT_EQ(r.results[0].status, tfw::TestResult::FAILED) << c.what;
        EXPECT_EQ(r.results[0].error_string.find(c.error), 0u) << c.what << ": " << r.results[0].error_string;
    }
}

TEST(DiagPluginTest, CancelInFirstIterationLeavesNoScore)
{
    // The delay of 0 replaces the default of -1, and no itercount is set, unlike in the other
    // tests.
    const plugintest::Run r = runWith(keep, Config(), 0);
    ASSERT_EQ(r.results.size(), 1u);
    const tfw::TestResult& result = r.results[0];
    EXPECT_EQ(result.status, tfw::TestResult::CANCELLED);
    EXPECT_EQ(result.error_string, "Test cancelled");
    // Score and iteration count both stay at -1, where a completed single pass reports 1 for each.
    EXPECT_EQ(result.score, -1.0);
    EXPECT_EQ(result.compute_result.iteration_count, -1);
}

} // namespace
