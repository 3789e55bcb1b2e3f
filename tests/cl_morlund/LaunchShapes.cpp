/*
 * Collects the distinct shapes of the kernel launches waiting on an environment's queues and stops
 * the run when there are too many.
 */
#include "tests/cl_morlund/LaunchShapes.h"

#include "tests/cl_morlund/OClEnvironment.h"
#include "tests/cl_morlund/ScriptError.h"
#include "tests/cl_morlund/WorkQueue.h"

#include <string>

bool LaunchShapes::addRecorded(const OClEnvironment& environment)
{
    // Collected with |= so that every shape is inserted, even after a new one was found.
    bool added = false;
    for (int q = 0; q < environment.queueCount(); ++q)
        for (const auto& item : environment.queue(q)->items)
            if (const auto* launch = dynamic_cast<const OClKernel*>(item.get()))
                added |= seen_.insert(launch->shape()).second;
    // 128 distinct shapes pass, the 129th throws.
    if (seen_.size() > limit)
        throw QXE::RunStop{QXE::RunEnd::LimitReached,
                           "script stopped: it launches kernels in more than " + std::to_string(limit) +
                               " shapes (kernel, global and local size), each compiled anew by the OpenCL "
                               "runtime"};
    return added;
}
