#pragma once

// The first OpenCL configuration of the machine, opened once per test program, and a fresh work
// environment with queue 0 for every test, serving a run of the test's own.

#include "cvx/cl/Context.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "cvx/cl/Program.h"
#include "tests/cl_morlund/OClEnvironment.h"
#include "tests/cl_morlund/WorkQueue.h"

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
        OClEnvironment::create(sharedContexts(), run);
        OClEnvironment::instance()->addQueue(false);
    }
    void TearDown() override { OClEnvironment::destroy(); }

    // The test's run, which cancelled cancels; it outlives the environment.
    std::atomic<bool> cancelled{false};
    QXE::RunContext run{&cancelled};

    static cvx::cl::Context& context() { return *sharedContexts().front(); }
    static OClEnvironment& environment() { return *OClEnvironment::instance(); }
    static OClQueue& queue0() { return *OClEnvironment::instance()->queue(0); }
};
