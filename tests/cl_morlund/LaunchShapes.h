#pragma once

#include "tests/cl_morlund/WorkQueue.h"

#include <cstddef>
#include <set>

class OClEnvironment;

// The launch shapes (WorkQueue.h) the OpenCL runtime has been shown.
class LaunchShapes
{
public:
    // The most shapes one run may launch. Each costs the runtime a compile of about a sixth of a
    // second; the shipped scene launches 52 over its 300 frames.
    static constexpr size_t limit = 128;

    // Takes the shapes of the kernel launches recorded on the environment's queues; true when
    // one of them was not seen before. Past the limit it throws QXE::RunStop (LimitReached)
    // naming the bound, before any of those launches is enqueued.
    bool addRecorded(const OClEnvironment& environment);
    size_t size() const { return seen_.size(); }

private:
    std::set<LaunchShape> seen_;
};
