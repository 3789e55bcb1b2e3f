// A copy of the build's programs, a plug-in and the runtime library, laid out as the build lays
// them out, runs from where it lies: each finds lib/libzu_process.so of the copy through its RUNPATH,
// also with the original build folder hidden, as when it was moved or removed.
#include "zu/testing/Processes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const fs::path original = CORVANE_BINARY_DIR;
// What the copy holds, by its place in a build folder; the runtime library last.
const std::vector<std::string> laidOut = {"bin/corvane_client", "bin/corvane_server", "bin/cvx_run",
                                          "plugins/cl_tollek.so", "lib/libzu_process.so"};

// Left out of the environment the copy runs in: a preload or a library folder the test was given (the
// sanitizer run's) may lie in the build folder, which a case hides.
const std::vector<std::string> noPathsIntoTheBuild = {"LD_LIBRARY_PATH", "LD_PRELOAD"};

// The library the loader found for a file, as ldd names it ("name => path (address)"); empty when
// it found none.
fs::path foundLibrary(const std::string& listed, const std::string& name)
{
    const std::string arrow = name + " => ";
    const std::size_t at = listed.find(arrow);
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + arrow.size();
    const fs::path path = listed.substr(from, listed.find(" (", from) - from);
    std::error_code missing;
    const fs::path real = fs::canonical(path, missing);
    return missing ? path : real;
}

class BuildCopy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Outside the build folder, which a case hides.
        std::string folder = (fs::temp_directory_path() / "corvane-build-copy-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr) << std::strerror(errno);
        copy = fs::canonical(folder);
        const auto [left, right] = std::mismatch(original.begin(), original.end(), copy.begin(), copy.end());
        ASSERT_NE(left, original.end()) << copy << " lies inside the build folder " << original;
        for (const std::string& file : laidOut)
        {
            fs::create_directories((copy / file).parent_path());
            fs::copy_file(original / file, copy / file);
        }
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(copy, ignored);
    }

    // The program run with the original build folder covered by an empty file system, in a mount
    // namespace of its own (in a user namespace of its own first when not root).
    static zutest::ChildEnd runHidden(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> words = {"unshare", "--mount"};
        if (geteuid() != 0)
            words.insert(words.begin() + 1, {"--user", "--map-root-user"});
        words.insert(words.end(), {"/bin/sh", "-c", "mount -t tmpfs -o ro hidden \"$0\" && exec \"$@\"",
                                   original.string()});
        words.insert(words.end(), arguments.begin(), arguments.end());
        zutest::Program program(words, noPathsIntoTheBuild);
        program.errorsWithOutput = true;
        zutest::ChildProcess child(program);
        return child.end();
    }

    // Empty where the original can be hidden here, else why not.
    static std::string hidingRefused()
    {
        const zutest::ChildEnd hidden =
            runHidden({"/bin/sh", "-c", "test ! -e \"$0\"", (original / "lib").string()});
        return hidden.exitedWith(0) ? std::string() : hidden.why + ": " + hidden.said;
    }

    // What the loader finds for the file, as ldd lists it.
    static zutest::ChildEnd listLibraries(const fs::path& file)
    {
        zutest::Program ldd({"ldd", file.string()}, noPathsIntoTheBuild);
        ldd.errorsWithOutput = true;
        zutest::ChildProcess child(ldd);
        return child.end();
    }

    // ldd found every library, the runtime library in the copy.
    void expectFoundInTheCopy(const zutest::ChildEnd& listed) const
    {
        EXPECT_TRUE(listed.exitedWith(0)) << listed.why << '\n' << listed.said;
        EXPECT_EQ(foundLibrary(listed.said, "libzu_process.so"), copy / "lib/libzu_process.so")
            << listed.said;
        EXPECT_EQ(listed.said.find("not found"), std::string::npos) << listed.said;
    }

    fs::path copy;
};

// The loader finds the runtime library of each program and of the plug-in in the copy, beside the
// original, and every other library too.
TEST_F(BuildCopy, EachProgramAndThePlugInFindTheRuntimeLibraryOfTheCopy)
{
    for (std::size_t file = 0; file + 1 < laidOut.size(); ++file)
    {
        SCOPED_TRACE(laidOut[file]);
        expectFoundInTheCopy(listLibraries(copy / laidOut[file]));
    }
}

// With the original build hidden, the copy's programs start and its cvx_run loads its plug-in; the
// loader finds every library of the client and of the plug-in.
TEST_F(BuildCopy, TheCopyRunsWithTheOriginalHidden)
{
    const std::string refused = hidingRefused();
    if (!refused.empty())
        GTEST_SKIP() << "the original build cannot be hidden here: " << refused;
    const std::string cvxRun = (copy / "bin/cvx_run").string();
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string says;
    } starts[] = {
        {"cvx_run", {cvxRun, "--help"}, 0, "usage: cvx_run"},
        {"corvane_server", {(copy / "bin/corvane_server").string(), "--help"}, 0, "--port-file"},
        {"the plug-in",
         {cvxRun, (copy / "plugins/cl_tollek.so").string(), "--factory", "none"},
         1,
         "cvx_run: the plug-in has no create_test_none"},
    };
    for (const auto& c : starts)
    {
        SCOPED_TRACE(c.name);
        const zutest::ChildEnd end = runHidden(c.arguments);
        EXPECT_TRUE(end.exitedWith(c.status)) << end.why << '\n' << end.said;
        EXPECT_NE(end.said.find(c.says), std::string::npos) << end.said;
    }
    for (const char* file : {"bin/corvane_client", "plugins/cl_tollek.so"})
    {
        SCOPED_TRACE(file);
        expectFoundInTheCopy(runHidden({"ldd", (copy / file).string()}));
    }
}

} // namespace
