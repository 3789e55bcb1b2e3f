#pragma once

#include "cvx/TestBaseCL.h"

#include <memory>
#include <string>
#include <vector>

namespace cvx::cl
{
class Program;
}

// A small OpenCL test for exercising the test base and the runners. Its
// raw_config "mode" picks what it does: "ok" (scores 42 and draws a frame),
// "loop" (runs until cancelled), "cl_error", "std_error", "missing_file",
// "init_cl_error", "nan_score", "build" (builds a small program in its set-up,
// then scores as "ok"), "over_release" (gives back budget it never charged),
// "launch" (builds as "build", then launches its kernel in one shape, does what
// raw_config "fill" asks, launches it in that shape again and then in a new one;
// it scores the launches that went out and keeps the preparation step it tells
// after each). "fill": "disk" fills the kernel cache's
// disk, "limit" lets the process write files of 4 KB at most, anything else does
// nothing.
// The descriptor the self test is handed: its raw_config as given (JSON text), the configuration
// of that index, a read path that does not exist.
std::string selfTestConfig(const std::string& rawConfig, int configIndex = 0);

class SelfTest : public cvx::TestBaseCL
{
public:
    SelfTest();
    ~SelfTest() override;

    bool appInitialize() override;
    bool appRun() override;
    bool appFinish() override;

    std::string mode;
    int initializeCalls = 0;
    int runCalls = 0;
    int finishCalls = 0;
    std::unique_ptr<cvx::cl::Program> program;
    // "launch": what the test answers to the preparation question after each launch has run:
    // "step number name", or "none".
    std::vector<std::string> stepsToldAfterLaunches;
};
