#pragma once

#include "cvx/TestBaseCL.h"
#include "cvx/Timer.h"
#include "cvx/gl/ScreenRenderer.h"
#include "tests/cl_vesk/DiagQueries.h"

#include <memory>

// The diagnostic test: buffers go to the device, through a copy kernel and back, for 5 seconds.
// Scores 1 "status" when every step worked and every copy was right.
class DiagApp : public cvx::TestBaseCL
{
public:
    bool appInitialize() override;
    bool appRun() override;
    bool appFinish() override;

    int width = 0;
    int height = 0;
    cvx::Timer totalTimer;
    cvx::Timer computeTimer;
    std::unique_ptr<DiagQueries> queries;
    std::unique_ptr<cvx::gl::ScreenRenderer> renderer;
};
