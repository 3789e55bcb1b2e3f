#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <tuple>

namespace cvx::cl
{
class Kernel;
}

class OClEnvironment;

// The launch shapes the OpenCL runtime has been shown. A CPU runtime (PoCL) compiles a kernel
// again for every new local size, and with no local size given it picks one from the global
// size: a kernel, its global and its local range make one shape.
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
    using Shape =
        std::tuple<const cvx::cl::Kernel*, uint32_t, std::array<size_t, 3>, uint32_t, std::array<size_t, 3>>;
    std::set<Shape> seen_;
};
