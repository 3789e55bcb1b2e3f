/*
 * Tests the bench shell scripts in two ways. One test runs functions from common.sh in a real
 * bash, through a generated script that prints its results one per line, and then looks at the
 * disk. The other starts no script: it searches the text of each for fixed strings, so rewording a
 * script can fail it.
 */
#include "zu/testing/Processes.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

const fs::path kBench = fs::path(CORVANE_SOURCE_DIR) / "tools/bench";

// A file that cannot be opened gives an empty string, not an error.
std::string readText(const fs::path& file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a bash script printed on its standard output.
std::string runBash(const std::string& script)
{
    const fs::path file =
        fs::temp_directory_path() / ("bench_probe_" + std::to_string(std::random_device()()));
    // The unnamed stream closes at the end of this statement, so the text is on disk before bash
    // starts.
    std::ofstream(file) << script;
    zutest::ChildProcess bash(zutest::Program{{"bash", file.string()}});
    const std::string output = bash.end().said;
    fs::remove(file);
    return output;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        found.push_back(line);
    return found;
}

// A build folder whose kernel cache holds what the test suite left there, named by the
// environment as the suite names it.
class KernelCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        build = fs::temp_directory_path() / ("bench_build_" + std::to_string(std::random_device()()));
        fs::create_directories(build / "pocl-cache");
        // With this file inside, a script that kept using this folder would print a count of 1
        // instead of 0.
        std::ofstream(build / "pocl-cache/left-by-the-suite.so") << "compiled";
    }
    void TearDown() override { fs::remove_all(build); }

    fs::path build;
};

TEST_F(KernelCacheTest, IsAnEmptyFolderOfTheScriptsOwnWhateverTheEnvironmentNames)
{
    // The variable is exported before common.sh is sourced, so the test shows that
    // bench_kernel_cache replaces an inherited value.
    const std::vector<std::string> out =
        lines(runBash("export POCL_CACHE_DIR='" + (build / "pocl-cache").string() + "'\nsource '" +
                      (kBench / "common.sh").string() + "'\nbench_setup probe '" + build.string() +
                      "'\nbench_kernel_cache\necho \"$work\"\n"
                      "echo \"$POCL_CACHE_DIR\"\nls -A \"$POCL_CACHE_DIR\" | wc -l\n"));
    // Stops the test here if bash failed early, since the indexing below needs all three lines.
    ASSERT_EQ(out.size(), 3u);
    const fs::path work = out[0];
    const fs::path cache = out[1];
    EXPECT_EQ(cache.parent_path(), work) << "in the script's work folder";
    EXPECT_EQ(out[2], "0") << "empty";
    EXPECT_FALSE(fs::exists(work)) << "removed with the work folder at exit";
    EXPECT_TRUE(fs::exists(build / "pocl-cache/left-by-the-suite.so")) << "the suite's cache is left alone";
}

// Every script that starts an OpenCL program gives it a kernel cache of its own, never the one
// the test suite fills, and one that measures plug-ins warm fills its cache by an untimed run first.
TEST(BenchScripts, EveryOpenClRunHasAKernelCacheOfItsOwn)
{
    int checked = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(kBench))
    {
        if (entry.path().extension() != ".sh" || entry.path().filename() == "common.sh")
            continue;
        const std::string text = readText(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(text.find("pocl-cache"), std::string::npos);
        const bool runsOpenCl =
            text.find("cvx_run") != std::string::npos || text.find("corvane_bvh_bench") != std::string::npos;
        if (!runsOpenCl)
            continue;
        ++checked;
        // The newlines on both sides accept only an unindented call alone on its line, not a
        // mention in a comment.
        const size_t sharedCache = text.find("\nbench_kernel_cache\n");
        const bool cachePerRun = text.find("POCL_CACHE_DIR=\"$cache\"") != std::string::npos;
        EXPECT_TRUE(sharedCache != std::string::npos || cachePerRun);
        if (sharedCache != std::string::npos && text.find("cvx_run") != std::string::npos)
        {
            // The search starts at the call, so a marker placed before it does not count.
            EXPECT_NE(text.find("# untimed: fills the kernel cache", sharedCache), std::string::npos);
        }
    }
    // Keeps the test from passing with nothing checked, for instance after the program names
    // searched for above have changed.
    EXPECT_GE(checked, 6);
}

} // namespace
