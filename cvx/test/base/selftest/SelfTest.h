#pragma once

#include "cvx/TestBaseCL.h"

#include <string>

// A small OpenCL test for exercising the test base and the runners. Its
// raw_config "mode" picks what it does: "ok" (scores 42 and draws a frame),
// "loop" (runs until cancelled), "cl_error", "std_error", "missing_file",
// "init_cl_error", "nan_score".
class SelfTest : public cvx::TestBaseCL
{
public:
    bool appInitialize() override;
    bool appRun() override;
    bool appFinish() override;

    std::string mode;
    int initializeCalls = 0;
    int finishCalls = 0;
};
