#include "cvx/test/base/selftest/SelfTest.h"
#include "testfw/TestQuestion.h"
#include "testfw/TestResult.h"
#include "tests/support/ClTestSupport.h"
#include "zu/Json.h"
#include "zu/testing/Processes.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Runs SelfTest through init and run as the host does, without graphics.
struct SelfRun
{
    explicit SelfRun(const std::string& rawConfig, int configIndex = 0)
    {
        test.setConfig(selfTestConfig(rawConfig, configIndex));
    }

    void go()
    {
        initOk = test.init();
        if (initOk)
            test.run();
        std::string error;
        ASSERT_TRUE(tfw::parseTestResultList(test.result(), results, &error)) << error << "\n"
                                                                              << test.result();
    }

    SelfTest test;
    bool initOk = false;
    std::vector<tfw::TestResult> results;
};

TEST(TestBaseCL, BeforeInitThereAreNoContextsToReach)
{
    SelfTest test;
    EXPECT_TRUE(test.contexts().empty());
    EXPECT_EQ(0u, test.contextCount());
    EXPECT_THROW(test.context(0), std::out_of_range);
    EXPECT_TRUE(test.results().empty());
    EXPECT_EQ(0.0f, test.progress());
}

TEST(TestBaseCL, DefaultsWhenRawConfigIsNull)
{
    SelfRun r("null");
    r.go();
    EXPECT_TRUE(r.initOk);
    EXPECT_EQ(-1, r.test.iterCount());
    EXPECT_TRUE(r.test.warmup());
    EXPECT_TRUE(r.test.fastMath());
    EXPECT_FALSE(r.test.nativeMath() || r.test.interop() || r.test.binary() || r.test.dump() ||
                 r.test.verify());
    EXPECT_EQ(0.0f, r.test.epsilon());
    EXPECT_EQ("/nonexistent/read/", r.test.runContext().readFolder().path());
}

TEST(TestBaseCL, SwitchesReachTheTest)
{
    SelfRun r(R"({"itercount": 12.7, "warmup": false, "fastmath": false, "nativemath": true, "epsilon": 0.25,
             "dump": true, "verify": true, "binary": true})");
    r.go();
    EXPECT_EQ(12, r.test.iterCount());
    EXPECT_FALSE(r.test.warmup());
    EXPECT_FALSE(r.test.fastMath());
    EXPECT_TRUE(r.test.nativeMath() && r.test.dump() && r.test.verify() && r.test.binary());
    EXPECT_EQ(0.25f, r.test.epsilon());
    ASSERT_EQ(1u, r.results.size());
    EXPECT_EQ(12, r.results[0].compute_result.iteration_count);
}

TEST(TestBaseCL, OptionsOfTheWrongKindKeepTheirDefaults)
{
    SelfRun r(R"({"itercount": "5", "fastmath": 0})");
    r.go();
    EXPECT_EQ(-1, r.test.iterCount());
    EXPECT_TRUE(r.test.fastMath());
}

TEST(TestBaseCL, OkRunDescribesTheDeviceAndKeepsTheScore)
{
    SelfRun r(R"({"mode": "ok"})");
    r.go();
    ASSERT_EQ(1u, r.results.size());
    const tfw::TestResult& result = r.results[0];
    EXPECT_EQ(tfw::TestResult::OK, result.status);
    EXPECT_EQ(42.0, result.score);
    EXPECT_EQ("points", result.unit);
    EXPECT_EQ("cl_selftest", result.test_id);
    EXPECT_EQ("CPU", result.compute_result.device_type);
    EXPECT_FALSE(result.compute_result.device_name.empty());
    EXPECT_EQ(0, result.compute_result.configId);
    EXPECT_EQ(1.0f, r.test.progress());
    EXPECT_EQ(1, r.test.finishCalls);
    EXPECT_EQ("_CPU", r.test.context(0).deviceKey.substr(r.test.context(0).deviceKey.find('_')));
}

TEST(TestBaseCL, CpuDeviceSwitchesInteropOff)
{
    SelfRun r(R"({"interop": true})");
    r.go();
    EXPECT_FALSE(r.test.interop());
    EXPECT_FALSE(r.test.context(0).interop);
}

struct FailureCase
{
    const char* mode;
    bool initOk;
    tfw::TestResult::Status status;
    const char* errorStart;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.mode;
}

class TestBaseCLFailures : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(TestBaseCLFailures, BecomeResultsNeverExceptions)
{
    const FailureCase& c = GetParam();
#ifndef NDEBUG
    if (std::string(c.mode) == "over_release")
        GTEST_SKIP() << "a debug build stops at the fault";
#endif
    SelfRun r(std::string("{\"mode\": \"") + c.mode + "\"}");
    r.go();
    EXPECT_EQ(c.initOk, r.initOk);
    ASSERT_EQ(1u, r.results.size());
    EXPECT_EQ(c.status, r.results[0].status);
    EXPECT_EQ(0u, r.results[0].error_string.find(c.errorStart)) << r.results[0].error_string;
    EXPECT_EQ(1, r.test.finishCalls) << "appFinish runs once after a failure";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TestBaseCLFailures,
    ::testing::Values(
        FailureCase{"cl_error", true, tfw::TestResult::FAILED, "CL_INVALID_BUFFER_SIZE"},
        FailureCase{"std_error", true, tfw::TestResult::FAILED, "plain failure"},
        FailureCase{"missing_file", false, tfw::TestResult::FAILED, "File not found: /nonexistent/read/"},
        FailureCase{"init_cl_error", false, tfw::TestResult::FAILED, "CL_BUILD_PROGRAM_FAILURE"},
        FailureCase{"nan_score", true, tfw::TestResult::FAILED, "Invalid score"},
        FailureCase{"over_release", true, tfw::TestResult::FAILED,
                    "memory budget: 1 bytes given back, only 0 are charged"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.mode); });

TEST(TestBaseCL, CancelGivesCancelledResults)
{
    SelfRun r(R"({"mode": "loop"})");
    ASSERT_TRUE(r.test.init());
    std::thread runner([&] { r.test.run(); });
    while (r.test.progress() < 0.5f)
        std::this_thread::yield();
    r.test.cancelled = true;
    r.test.cancel();
    runner.join();
    ASSERT_TRUE(tfw::parseTestResultList(r.test.result(), r.results, nullptr));
    ASSERT_EQ(1u, r.results.size());
    EXPECT_EQ(tfw::TestResult::CANCELLED, r.results[0].status);
    EXPECT_EQ("Test cancelled", r.results[0].error_string);
}

// Another process holds the kernel cache's build lock while the test's set-up builds its program:
// the test answers the host that it waits for that build. A cancel then ends the run CANCELLED,
// without starting the test on a set-up it never finished; let go, the run goes on to its score.
TEST(TestBaseCL, AWaitForAnotherBuildIsToldAndHearsTheCancel)
{
    // The test's own folder for the lock; the runtime keeps the folder it started with.
    const TempFolder cache;
    ScopedEnvironment environment;
    environment.set("POCL_CACHE_DIR", cache.readPath().c_str());
    const tfw::TestQuestion waiting{tfw::TestQuestion::WaitingForOtherBuild};
    for (const bool cancel : {true, false})
    {
        SCOPED_TRACE(cancel ? "cancelled" : "let go");
        HeldLockFile holder(std::filesystem::path(cache.readPath()) / "corvane-build.lock", LOCK_EX);
        ASSERT_TRUE(holder.held());
        SelfRun r(R"({"mode": "build"})");
        std::atomic<bool> ended{false};
        std::thread runner(
            [&]
            {
                r.go();
                ended = true;
            });
        EXPECT_TRUE(eventually([&] { return r.test.handleObject(&waiting) || ended; }));
        EXPECT_FALSE(ended) << "the run ended while another build held the lock";
        if (cancel)
        {
            r.test.cancelled = true;
            r.test.cancel();
        }
        else
            holder.release();
        EXPECT_TRUE(eventually([&] { return ended.load(); })) << "the run still waits";
        holder.release();
        runner.join();
        EXPECT_FALSE(r.test.handleObject(&waiting));
        EXPECT_TRUE(r.initOk);
        ASSERT_EQ(r.results.size(), 1u);
        EXPECT_EQ(r.results[0].status, cancel ? tfw::TestResult::CANCELLED : tfw::TestResult::OK)
            << r.results[0].error_string;
        EXPECT_EQ(r.test.runCalls, cancel ? 0 : 1);
        EXPECT_EQ(r.test.finishCalls, 1);
    }
}

// Started by its path with the arguments given and the environment with the cache folder set; what
// it wrote on its standard output, and how it ended ("exit N", "signal N", or why not).
struct ChildEnd
{
    std::string output;
    std::string end;
};

ChildEnd runChild(const std::vector<std::string>& arguments, const std::string& cacheFolder)
{
    zutest::ChildProcess child(zutest::Program{arguments, {"POCL_CACHE_DIR=" + cacheFolder}});
    const zutest::ChildEnd& end = child.end();
    if (end.how == zutest::ChildEnd::EXITED)
        return {end.said, "exit " + std::to_string(end.status)};
    if (end.how == zutest::ChildEnd::SIGNALLED)
        return {end.said, "signal " + std::to_string(end.status)};
    return {end.said, end.why};
}

// The one result a child's run wrote after its log on the same output; none when it wrote no
// list of one.
std::optional<tfw::TestResult> resultOf(const ChildEnd& child)
{
    const size_t list = child.output.find("{\n \"results\"");
    std::vector<tfw::TestResult> results;
    if (list == std::string::npos || !tfw::parseTestResultList(child.output.substr(list), results, nullptr) ||
        results.size() != 1)
        return std::nullopt;
    return results[0];
}

std::string cannotBuildIn(const std::string& cacheFolder, const std::string& why)
{
    return "The OpenCL kernel cache folder " + cacheFolder + " cannot take a program build: " + why;
}

// The runtime writes the kernel cache while it builds and ends the whole process when a write
// fails ("LLVM ERROR: ... No space left on device"): the client, which runs the plug-ins in its own
// process, would go with it. A process that may write no file as large as a build writes stands for
// a disk too full: the run fails, saying why and that the limit is what to raise, and the process
// goes on to write its result.
TEST(TestBaseCL, AKernelCacheThatCannotTakeABuildFailsTheRunNotTheProcess)
{
    const TempFolder cache;
    const ChildEnd child =
        runChild({CVX_TESTBASE_RUN_CHILD, R"({"mode": "build"})", "--file-limit", "65536"}, cache.readPath());
    EXPECT_EQ(child.end, "exit 0");
    const std::optional<tfw::TestResult> result = resultOf(child);
    ASSERT_TRUE(result) << child.output;
    EXPECT_EQ(result->status, tfw::TestResult::FAILED);
    EXPECT_EQ(result->error_string,
              cannotBuildIn(cache.readPath(),
                            "this process may write files of 64 KB at most, a build writes "
                            "files of up to 4 MB. Start Corvane with a file-size limit of at "
                            "least 4 MB (ulimit -f unlimited)."));
}

// PoCL compiles a kernel for each new launch shape at its first enqueue, into its cache folder, and
// ends the process when the disk fills under that write. A disk that fills during the run, after
// the set-up's checks: the kernel's launch in the shape it ran in goes on (nothing to compile,
// nothing looked at), its first launch in a new shape fails the run, saying which folder, why and
// what to do, once in the log and once in the result, and the process goes on to write its result.
// The disk is a file system in memory of the case's own, filled to its last byte; where no mount
// namespace can be made, a file-size limit set in the middle of the run stands for it.
TEST(TestBaseCL, ACacheDiskThatFillsDuringTheRunFailsItAtTheNextNewLaunchShape)
{
    const TempFolder cache;
    const std::string head =
        "The OpenCL kernel cache folder " + cache.readPath() + " cannot take a kernel compile: ";
    std::string why = "0 MB free on its disk, a kernel compile needs 4 MB. Free some space there, or set "
                      "POCL_CACHE_DIR to a folder on another disk.";
    ChildEnd child =
        runChild({CVX_TESTBASE_RUN_CHILD, R"({"mode": "launch", "fill": "disk"})", "--cache-disk", "48"},
                 cache.readPath());
    if (child.end == "exit 77")
    {
        std::cout << "No disk of the case's own (" << child.output << "), a file-size limit stands for it.\n";
        child =
            runChild({CVX_TESTBASE_RUN_CHILD, R"({"mode": "launch", "fill": "limit"})"}, cache.readPath());
        why = "this process may write files of 4 KB at most, a kernel compile writes files of up to 4 MB. "
              "Start "
              "Corvane with a file-size limit of at least 4 MB (ulimit -f unlimited).";
    }
    EXPECT_EQ(child.end, "exit 0") << child.output;
    const std::optional<tfw::TestResult> result = resultOf(child);
    ASSERT_TRUE(result) << child.output;
    EXPECT_EQ(result->status, tfw::TestResult::FAILED);
    EXPECT_EQ(result->error_string, head + why);
    EXPECT_EQ(result->score, 2) << "the launches that went out: the first, then one in its shape again";
    size_t said = 0;
    for (size_t at = child.output.find(head); at != std::string::npos; at = child.output.find(head, at + 1))
        ++said;
    EXPECT_EQ(said, 2u) << "once in the log, once in the result:\n" << child.output;
}

// The host shows the step of its preparation under way, asked from its thread, and never one that
// has ended: before the run there is none; a kernel's launch in a new shape is a compile step that
// has ended once the launch has run, so after each launch (in one shape, in it again, in another)
// the test tells none; a step of the test's own is told while it lasts, counted after the run's
// (opening the device, the two compiles), and no more once it ends.
TEST(TestBaseCL, ThePreparationQuestionTellsTheStepUnderWayAndNoneThatHasEnded)
{
    SelfRun r(R"({"mode": "launch"})");
    tfw::PreparationQuestion::Answer answer;
    const tfw::PreparationQuestion asked{{tfw::TestQuestion::PreparationStep}, &answer};
    EXPECT_FALSE(r.test.handleObject(&asked));
    r.go();
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].status, tfw::TestResult::OK) << r.results[0].error_string;
    EXPECT_EQ(r.test.stepsToldAfterLaunches, (std::vector<std::string>{"none", "none", "none"}));
    EXPECT_FALSE(r.test.handleObject(&asked)) << "after the run: " << answer.number << " " << answer.name;

    {
        const QXE::PreparationScope loading(r.test.runContext(), QXE::PreparationStep::Kind::DATA_LOAD,
                                            "clip.ogg");
        ASSERT_TRUE(r.test.handleObject(&asked));
        EXPECT_EQ(answer.step, tfw::PreparationQuestion::Answer::DataLoad);
        EXPECT_EQ(answer.number, 4);
        EXPECT_STREQ(answer.name, "clip.ogg");
    }
    EXPECT_FALSE(r.test.handleObject(&asked));
}

std::string userName(uid_t user)
{
    const passwd* entry = getpwuid(user);
    return entry ? entry->pw_name : "uid " + std::to_string(user);
}

// The folder the runtime made for the one program of a warm cache, below the folder of the first
// two letters of its hash; empty when there is none.
std::filesystem::path programFolderIn(const std::filesystem::path& cache)
{
    for (const auto& prefix : std::filesystem::directory_iterator(cache))
        if (prefix.is_directory())
            for (const auto& program : std::filesystem::directory_iterator(prefix.path()))
                if (program.is_directory())
                    return program.path();
    return {};
}

// Every folder and file from folder down belongs to user and its folders are the user's to write.
void handOver(const std::filesystem::path& folder, uid_t user)
{
    ASSERT_EQ(lchown(folder.c_str(), user, user), 0) << folder;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder)))
        return;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        handOver(entry.path(), user);
}

// A kernel cache folder this user cannot write fails every build in the runtime with its code alone
// (CL_BUILD_PROGRAM_FAILURE), warm or cold, and so does a folder the runtime made in it for a
// program (a program's own, or the one of the first letters of its hash) when another user's
// process made it: the run fails before its set-up instead, saying which folder, why and what to
// do, in one line of its log. Root writes past the mode bits, so as root the folder is read-only by
// a mount of the run's own and the user kept out is nobody; as anyone else, the read-only mount is
// made in a user namespace and the other user's folder is /usr. The cache is warm where it is the
// test's own.
TEST(TestBaseCL, AKernelCacheThisUserCannotWriteFailsTheRunSayingWhy)
{
    using Perms = std::filesystem::perms;
    const bool root = geteuid() == 0;
    const uid_t nobody = 65534;
    const TempFolder folder;
    const std::string cache = folder.readPath() + "cache";
    std::filesystem::create_directories(cache);
    const ChildEnd warm = runChild({CVX_TESTBASE_RUN_CHILD, R"({"mode": "build"})"}, cache);
    ASSERT_TRUE(resultOf(warm) && resultOf(warm)->status == tfw::TestResult::OK) << warm.output;
    const std::filesystem::path program = programFolderIn(cache);
    ASSERT_FALSE(program.empty()) << "the runtime made no program folder in " << cache;
    const std::string prefix = program.parent_path();

    const std::string writable = ". Set POCL_CACHE_DIR to a folder you can write.";
    const std::string me = userName(root ? nobody : geteuid());
    const std::string othersFolder = "it belongs to another user (root), and this user (" + me +
                                     ") may not write there (Permission denied). Set POCL_CACHE_DIR to a "
                                     "folder you can write, or have its owner (root) remove it.";
    const std::string ownFolder =
        "this user may not write there (Permission denied). Give your user write "
        "permission on it (chmod u+w), or set POCL_CACHE_DIR to a folder you can write.";
    const std::vector<std::string> asNobody = {"--user", std::to_string(nobody)};
    const Perms readable = Perms::owner_read | Perms::owner_exec | Perms::group_read | Perms::group_exec |
                           Perms::others_read | Perms::others_exec;
    struct Case
    {
        const char* what;
        std::vector<std::string> apart;
        std::string folder;
        // The folder the case closes to the run, and its text names: the cache or one below it.
        std::string closed;
        uid_t owner;
        Perms perms;
        std::string why;
    };
    const std::vector<Case> cases =
        root ? std::vector<Case>{
                   {"on a read-only mount", {"--read-only-cache"}, cache, cache, 0,
                    readable | Perms::owner_write, "it is on a read-only file system" + writable},
                   {"of another user, readable", asNobody, cache, cache, 0, readable, othersFolder},
                   {"of another user, as the runtime makes it (0700)", asNobody, cache, cache, 0,
                    Perms::owner_all, othersFolder},
                   {"of this user without write permission", asNobody, cache, cache, nobody,
                    Perms::owner_read | Perms::owner_exec, ownFolder},
                   {"of this user, where another user's process built a program", asNobody, cache, prefix, 0,
                    Perms::owner_all, othersFolder},
                   {"of this user, with a program's folder of another user, readable", asNobody, cache,
                    program, 0, readable, othersFolder},
                   {"of this user, with a program's folder it may not write", asNobody, cache, program,
                    nobody, Perms::owner_read | Perms::owner_exec, ownFolder},
               }
             : std::vector<Case>{
                   {"on a read-only mount", {"--read-only-cache"}, cache, cache, geteuid(), Perms::owner_all,
                    "it is on a read-only file system" + writable},
                   {"of another user", {}, "/usr", "", 0, Perms::none, othersFolder},
                   {"of this user without write permission", {}, cache, cache, geteuid(),
                    Perms::owner_read | Perms::owner_exec, ownFolder},
                   {"of this user, with a program's folder it may not write", {}, cache, program, geteuid(),
                    Perms::owner_read | Perms::owner_exec, ownFolder},
               };
    // The rows this machine cannot set up (no user namespace, no mount of the run's own) are named
    // when the others have run: the case then skips, its failures still failing it.
    std::string notTried;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("a cache folder ") + c.what);
        // The cache is the runner's own but for the folder the case closes.
        const uid_t runner = c.apart == asNobody ? nobody : geteuid();
        if (!c.closed.empty())
        {
            handOver(cache, runner);
            ASSERT_EQ(chown(c.closed.c_str(), c.owner, c.owner), 0);
            std::filesystem::permissions(c.closed, c.perms);
        }
        std::vector<std::string> arguments = {CVX_TESTBASE_RUN_CHILD, R"({"mode": "build"})"};
        arguments.insert(arguments.end(), c.apart.begin(), c.apart.end());
        const ChildEnd child = runChild(arguments, c.folder);
        handOver(cache, geteuid());
        if (child.end == "exit 77")
        {
            notTried +=
                std::string(notTried.empty() ? "" : "; ") + "a cache folder " + c.what + ": " + child.output;
            continue;
        }
        EXPECT_EQ(child.end, "exit 0");
        const std::optional<tfw::TestResult> result = resultOf(child);
        ASSERT_TRUE(result) << child.output;
        EXPECT_EQ(result->status, tfw::TestResult::FAILED);
        EXPECT_EQ(result->error_string, cannotBuildIn(c.closed.empty() ? c.folder : c.closed, c.why));
        size_t said = 0;
        for (size_t at = child.output.find(c.why); at != std::string::npos;
             at = child.output.find(c.why, at + 1))
            ++said;
        EXPECT_EQ(said, 2u) << "once in the log, once in the result:\n" << child.output;
    }
    if (!notTried.empty())
        GTEST_SKIP() << "not set up on this machine: " << notTried;
}

TEST(TestBaseCL, MissingConfigurationGivesAnEmptyList)
{
    SelfRun r("null", 999);
    r.go();
    EXPECT_FALSE(r.initOk);
    EXPECT_TRUE(r.results.empty());
    EXPECT_EQ(0, r.test.initializeCalls);
}

} // namespace
