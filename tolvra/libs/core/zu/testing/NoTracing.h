#pragma once

#include "zu/testing/Processes.h"
#include "zu/testing/TracedRun.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// Skips the case, saying why, where the system refuses to trace its work: a run of traceRun,
// runKilledAtStep or recordFileCalls (run.end REFUSED), as a seccomp profile or Yama's ptrace_scope
// 3 make it. A run that failed otherwise is no skip: the case goes on to fail.
#define ZUTEST_SKIP_WHERE_TRACING_IS_REFUSED(run)                                                            \
    if ((run).end != ::zutest::TracedRun::REFUSED)                                                           \
    {                                                                                                        \
    }                                                                                                        \
    else                                                                                                     \
        GTEST_SKIP() << "tracing refused: " << (run).why

namespace zutest
{

// Refuses ptrace (EPERM) to this process and every process it starts from now on, as a seccomp
// profile may; false when the system lets no filter be set. For a child process of a test only.
inline bool refuseTracing()
{
    // The call's number alone: a call of another architecture with that number is refused too,
    // which a test's child never makes.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(offsetof(seccomp_data, nr))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ptrace, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

// How this test program's cases came out when run where tracing is refused.
struct CasesRun
{
    // The filter could be set (else the run did not happen).
    bool refused = false;
    // The program's exit status; -1 when it did not exit.
    int status = -1;
    std::string output;
    // The cases by their outcome lines.
    std::vector<std::string> ran;
    std::vector<std::string> skipped;
    std::vector<std::string> passed;
    std::vector<std::string> failed;
};

// Runs this test program again, its cases that filter names (GoogleTest's --gtest_filter), in a
// child process that may not trace (refuseTracing).
inline CasesRun runCasesWithoutTracing(const std::string& filter)
{
    constexpr int cannotRefuse = 125;
    CasesRun run;
    // Everything the child needs is made before the fork: the test program may have threads.
    const std::string program = "/proc/self/exe";
    // A name of its own: what its cases leave in their scratch (Scratch.h) is found apart from what
    // the program's own runs leave.
    const std::string name = std::string(program_invocation_short_name) + "-untraced";
    const std::string filterArgument = "--gtest_filter=" + filter;
    const std::string colour = "--gtest_color=no";
    // Under AddressSanitizer its leak check at exit stops the threads by tracing them, which the
    // filter refuses: it is left out there.
    std::vector<std::string> variables;
    bool sanitizerOptions = false;
    for (char** variable = environ; *variable; ++variable)
    {
        variables.emplace_back(*variable);
        if (variables.back().rfind("ASAN_OPTIONS=", 0) == 0)
        {
            variables.back() += ":detect_leaks=0";
            sanitizerOptions = true;
        }
    }
    if (!sanitizerOptions)
        variables.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    char* const arguments[] = {const_cast<char*>(name.c_str()), const_cast<char*>(filterArgument.c_str()),
                               const_cast<char*>(colour.c_str()), nullptr};
    // The cases skip at once there; the watchdog catches a program that hangs all the same.
    ChildProcess child(SafeCallsOnly{[&](const ParentEnds& parent)
                                     {
                                         if (dup2(parent.toParent, STDOUT_FILENO) < 0 ||
                                             dup2(parent.toParent, STDERR_FILENO) < 0 || !refuseTracing())
                                             return cannotRefuse;
                                         execve(program.c_str(), arguments, environment.data());
                                         return 127;
                                     }},
                       std::chrono::seconds(600));
    const ChildEnd& end = child.end();
    run.output = end.said;
    run.status = end.how == ChildEnd::EXITED ? end.status : -1;
    run.refused = run.status != cannotRefuse;
    if (end.how != ChildEnd::EXITED)
        run.output += "\nthe program " + end.why;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
    {
        // "[  SKIPPED ] Suite.Case (0 ms)": a case's own line, not the summary's.
        const std::size_t time = line.rfind(" (");
        const std::string name =
            line.size() > 13 ? line.substr(13, time == std::string::npos ? std::string::npos : time - 13)
                             : "";
        const bool timed =
            time != std::string::npos && line.size() > 4 && line.compare(line.size() - 4, 4, " ms)") == 0;
        if (line.rfind("[ RUN      ] ", 0) == 0)
            run.ran.push_back(line.substr(13));
        else if (timed && line.rfind("[  SKIPPED ] ", 0) == 0)
            run.skipped.push_back(name);
        else if (timed && line.rfind("[       OK ] ", 0) == 0)
            run.passed.push_back(name);
        else if (timed && line.rfind("[  FAILED  ] ", 0) == 0)
            run.failed.push_back(name);
    }
    return run;
}

// Every case of this test program that filter names, run where tracing is refused, is skipped with
// a line saying so: none goes red, none passes without having traced anything.
inline void expectSkippedWhereTracingIsRefused(const std::string& filter)
{
    const CasesRun run = runCasesWithoutTracing(filter);
    if (!run.refused)
        GTEST_SKIP() << "this system lets no seccomp filter be set: " << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(run.ran.empty()) << filter << " names no case:\n" << run.output;
    EXPECT_EQ(run.skipped, run.ran) << run.output;
    EXPECT_TRUE(run.passed.empty()) << run.output;
    EXPECT_TRUE(run.failed.empty()) << run.output;
    EXPECT_NE(run.output.find("tracing refused: the system refuses to trace"), std::string::npos)
        << run.output;
}

} // namespace zutest
