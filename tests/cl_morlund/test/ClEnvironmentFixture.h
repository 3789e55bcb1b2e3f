#pragma once

// The first OpenCL configuration of the machine, opened once per test program, and a fresh work
// environment with queue 0 for every test, serving a run of the test's own that reads below a
// scratch folder of the test's.

#include "cvx/cl/Context.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "cvx/cl/Program.h"
#include "tests/cl_morlund/OClEnvironment.h"
#include "tests/cl_morlund/WorkQueue.h"
#include "zu/testing/Scratch.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>

inline cvx::cl::ContextList& sharedContexts()
{
    static std::unique_ptr<cvx::cl::ContextList> contexts = []
    {
        auto made = cvx::cl::createContexts(0, false, false, false);
        if (made && !made->empty())
            made->front()->create();
        return made;
    }();
    return *contexts;
}

class MorlundEnvironmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(sharedContexts().empty()) << "no OpenCL configuration";
        context().run = &run;
        environment_ = std::make_unique<OClEnvironment>(context());
        environment_->addQueue(false);
    }
    void TearDown() override
    {
        environment_.reset();
        context().run = nullptr;
    }

    // The test's run, which cancelled cancels; it outlives the environment.
    std::atomic<bool> cancelled{false};
    const std::filesystem::path folder = zutest::scratchFolder();
    QXE::RunContext run{folder.string(), "", &cancelled};
    std::unique_ptr<OClEnvironment> environment_;

    static cvx::cl::Context& context() { return *sharedContexts().front(); }
    OClEnvironment& environment() { return *environment_; }
    OClQueue& queue0() { return *environment_->queue(0); }
};
