// One run of the self test in a process of its own (TestBaseCLTest.cpp), for a case whose process
// must be set apart: runs the test as the host does, with the raw_config given as its first
// argument, and prints the result list. A second argument, when given, is the largest file in bytes
// the process may write (a write past it fails instead of ending the process). Exit status 0 when a
// result list was written.
#include "cvx/test/base/selftest/SelfTest.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (argc > 2)
    {
        const rlimit files{std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[2], nullptr, 10)};
        std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &files) != 0)
            return 3;
    }
    SelfTest test;
    test.setConfig(selfTestConfig(argv[1]));
    if (test.init())
        test.run();
    std::cout << test.result() << std::flush;
    return test.result().empty() ? 1 : 0;
}
