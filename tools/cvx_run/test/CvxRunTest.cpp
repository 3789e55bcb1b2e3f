// cvx_run as its user runs it: told to end while the OpenCL runtime compiles on an empty kernel
// cache, where the runtime's compiler has handlers of its own for the end signals, on its own and
// through scripts/run.sh in a terminal; its result file written whole or not at all, its descriptor
// read as a file.
#include "tests/support/KernelCache.h"
#include "tools/cvx_run/RunFiles.h"
#include "zu/testing/Eventually.h"
#include "zu/testing/KilledAtStep.h"
#include "zu/testing/NoTracing.h"
#include "zu/testing/Processes.h"
#include "zu/testing/Scratch.h"
#include "zu/testing/Terminal.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string plugin = CORVANE_PLUGIN_DIR "/cl_tollek.so";
const std::string data = CORVANE_DATA_SOURCE_DIR "/sync/data/cvx";
const std::string sharedCache = "POCL_CACHE_DIR=" CORVANE_BINARY_DIR "/pocl-cache";

// A run of cl_tollek from its shipped descriptor, as scripts/run.sh starts it, writing below out.
zutest::Program runOf(const fs::path& out, const std::vector<std::string>& more = {})
{
    zutest::Program run({CVX_RUN, plugin, "--descriptor",
                         CORVANE_SOURCE_DIR "/qtuimodule/common/resources/tests/cl_tollek.json", "--data",
                         data, "--out", out.string()});
    run.arguments.insert(run.arguments.end(), more.begin(), more.end());
    run.output = zutest::Program::Output::KEPT;
    run.errorsWithOutput = true;
    return run;
}

// Whether the process has a handler of its own for the signal (its status's SigCgt): the OpenCL
// compiler installs one for each end signal as it starts to compile.
bool catches(pid_t process, int signal)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Its program's name as the kernel keeps it (comm).
std::string nameOf(pid_t process)
{
    std::ifstream comm("/proc/" + std::to_string(process) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The cvx_run the script runs: a child of its own, or the script's own process once it handed it
// over (exec); 0 while there is none.
pid_t cvxRunOf(pid_t script)
{
    if (nameOf(script) == "cvx_run")
        return script;
    std::ifstream children("/proc/" + std::to_string(script) + "/task/" + std::to_string(script) +
                           "/children");
    for (pid_t child = 0; children >> child;)
        if (nameOf(child) == "cvx_run")
            return child;
    return 0;
}

// Neither running nor ended and not yet waited for.
bool gone(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const std::size_t state = line.rfind(')') + 2;
    return state < line.size() && line[state] == 'Z';
}

std::string tail(const std::string& text)
{
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

const std::string earlierResult = "{\"results\": [{\"test_id\": \"cl_tollek\", \"status\": \"OK\"}]}\n";

// Each end signal once the compiler's handlers stand (a kernel compiling on an empty cache): the run
// ends at once, by that signal, so that a calling shell sees it; the result an earlier run wrote at
// --result stays as it was, nothing beside it.
TEST(CvxRun, EachEndSignalWhileTheKernelCompilesEndsTheRunByThatSignal)
{
    const fs::path scratch = zutest::scratchFolder();
    for (const int signal : {SIGQUIT, SIGINT, SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(sigabbrev_np(signal));
        const fs::path row = scratch / sigabbrev_np(signal);
        const fs::path results = row / "results";
        zutest::writeBytes(results / "result.json", earlierResult);
        fs::create_directories(row / "out");
        const FreshKernelCache cache;
        zutest::ChildProcess cvxRun(runOf(row / "out", {"--result", (results / "result.json").string()}));
        ASSERT_GT(cvxRun.pid(), 0) << cvxRun.end().why;
        ASSERT_TRUE(
            zutest::eventually([&] { return catches(cvxRun.pid(), SIGQUIT) || cvxRun.hasEnded(); }, 10ms));
        ASSERT_FALSE(cvxRun.hasEnded()) << cvxRun.end().why << '\n' << tail(cvxRun.end().said);

        ASSERT_TRUE(cvxRun.signal(signal));
        const zutest::ChildEnd& end = cvxRun.end();
        EXPECT_EQ(end.how, zutest::ChildEnd::SIGNALLED) << end.why << '\n' << tail(end.said);
        EXPECT_EQ(end.status, signal) << end.why;
        EXPECT_EQ(zutest::readBytes(results / "result.json"), earlierResult);
        EXPECT_EQ(zutest::namesIn(results), std::vector<std::string>{"result.json"});
    }
}

// A result file that cannot be written is an error the run ends with, naming the file; nothing is
// made on the way. The run is cancelled before it starts, so that it gives its result at once.
TEST(CvxRun, AResultThatCannotBeWrittenFailsTheRunSayingWhy)
{
    const fs::path scratch = zutest::scratchFolder();
    fs::create_directories(scratch / "out");
    const struct
    {
        const char* name;
        fs::path result;
        const char* why;
    } cases[] = {
        {"its folder is missing", scratch / "missing" / "result.json", "its folder does not exist"},
        {"it names a folder", scratch / "out", "not a regular file"},
        {"it names no file", scratch.string() + "/", "it names no file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zutest::Program run = runOf(scratch / "out", {"--cancel-after", "0", "--result", c.result.string()});
        run.environment.push_back(sharedCache);
        zutest::ChildProcess cvxRun(run);
        const zutest::ChildEnd& end = cvxRun.end();
        EXPECT_TRUE(end.exitedWith(1)) << end.why << '\n' << tail(end.said);
        EXPECT_NE(end.said.find("cvx_run: Cannot write " + c.result.string() + ": " + c.why),
                  std::string::npos)
            << tail(end.said);
        EXPECT_EQ(zutest::namesIn(scratch), std::vector<std::string>{"out/"});
    }
}

// A descriptor that is no regular file is refused unread: a FIFO's open never waits for a writer.
TEST(CvxRun, ADescriptorThatIsNoFileIsRefusedUnread)
{
    const fs::path scratch = zutest::scratchFolder();
    const fs::path fifo = scratch / "descriptor.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    for (const fs::path& descriptor : {fifo, scratch})
    {
        SCOPED_TRACE(descriptor.string());
        zutest::ChildProcess cvxRun(
            zutest::Program({CVX_RUN, plugin, "--descriptor", descriptor.string()}, {sharedCache}), 60s);
        const zutest::ChildEnd& end = cvxRun.end();
        EXPECT_TRUE(end.exitedWith(2)) << end.why << '\n' << end.said;
    }
}

// The result's write killed before each of its steps on the disk, one run per step until one
// finishes: the name holds the earlier result or the new one, whole; the next write removes what a
// killed one left beside it.
TEST(CvxRunFiles, AResultWriteKilledAtEachStepLeavesTheResultWholeOrAsItWas)
{
    const fs::path folder = zutest::scratchFolder();
    const fs::path result = folder / "result.json";
    const std::string newer = "{\"results\": [{\"test_id\": \"cl_tollek\", \"score\": 35.5}]}\n";
    int asItWas = 0;
    for (int step = 1;; ++step)
    {
        ASSERT_LT(step, 100) << "the write never finished";
        const zutest::TracedRun run = zutest::runKilledAtStep(
            step, [&] { zutest::writeBytes(result, earlierResult); },
            [&]
            {
                if (!cvxrun::writeResult(result.string(), newer).empty())
                    throw std::runtime_error("the write failed");
            });
        ZUTEST_SKIP_WHERE_TRACING_IS_REFUSED(run);
        ASSERT_NE(run.end, zutest::TracedRun::FAILED) << "step " << step << ": " << run.why;
        const std::string found = zutest::readBytes(result);
        if (run.end == zutest::TracedRun::FINISHED)
        {
            EXPECT_EQ(found, newer);
            break;
        }
        EXPECT_TRUE(found == earlierResult || found == newer) << "step " << step << ": \"" << found << '"';
        asItWas += found == earlierResult;

        std::vector<std::string> removed;
        EXPECT_EQ(cvxrun::writeResult(result.string(), newer, &removed), "") << "step " << step;
        EXPECT_EQ(zutest::readBytes(result), newer) << "step " << step;
        EXPECT_EQ(zutest::namesIn(folder), std::vector<std::string>{"result.json"}) << "step " << step;
    }
    EXPECT_GT(asItWas, 0);
}

// scripts/run.sh cl_tollek as its user types it in a terminal, over a build folder of the case's own
// whose kernel cache is empty: Ctrl-\ once the compiler's handlers stand ends the run at once, and
// the script after it with the run's status.
TEST(RunScriptInTerminal, CtrlBackslashWhileTheKernelCompilesEndsTheRun)
{
    const fs::path build = zutest::scratchFolder() / "build";
    fs::create_directories(build / "bundle" / "data");
    for (const char* shared : {"bin", "lib", "plugins"})
        fs::create_directory_symlink(fs::path(CORVANE_BINARY_DIR) / shared, build / shared);
    fs::create_directory_symlink(data, build / "bundle" / "data" / "cvx");
    const fs::path cache = build / "pocl-cache";
    fs::create_directories(cache);

    zutest::TerminalProgram script(zutest::Program(
        {"bash", CORVANE_SOURCE_DIR "/scripts/run.sh", "cl_tollek"},
        {"CORVANE_BUILD_DIR=" + build.string(), "CORVANE_NO_BUILD=1", "POCL_CACHE_DIR=" + cache.string()}));
    ASSERT_GT(script.pid(), 0) << script.end().why;
    pid_t cvxRun = 0;
    ASSERT_TRUE(zutest::eventually(
        [&]
        {
            cvxRun = cvxRunOf(script.pid());
            return (cvxRun > 0 && catches(cvxRun, SIGQUIT)) || gone(script.pid());
        },
        10ms))
        << tail(script.output());
    ASSERT_GT(cvxRun, 0) << tail(script.output());

    ASSERT_TRUE(script.press(zutest::TerminalProgram::ctrlBackslash)) << tail(script.output());
    const zutest::ChildEnd& end = script.end();
    // The script ends by the key itself, or as bash ends a script whose program it ended.
    EXPECT_TRUE(end.exitedWith(128 + SIGQUIT) ||
                (end.how == zutest::ChildEnd::SIGNALLED && end.status == SIGQUIT))
        << end.why << '\n'
        << tail(end.said);
    EXPECT_TRUE(cvxRun == script.pid() || zutest::eventually([&] { return gone(cvxRun); }, 10ms));
}

} // namespace
