#pragma once

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "engine/files/RunContext.h"
#include "tests/cl_zarvex/RTM_Types.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace rtmtest
{

// The work-group size the path tracer gives its primitives and compiles the scans for.
constexpr int groupSize = 128;

// On PoCL the primitives take their single-work-item task path; with the library's test switch on
// while they are built, they take the GPU path of block passes.
enum class Path
{
    Task,
    Blocks
};

inline const char* pathName(Path path)
{
    return path == Path::Task ? "Task" : "Blocks";
}

// Sizes around the level boundaries of the block scheme, and one large random size.
inline std::vector<int> levelSizes()
{
    std::mt19937 random(34);
    const int large = std::uniform_int_distribution<int>(100000, 300000)(random);
    return {1,    groupSize - 1, groupSize, groupSize + 1, groupSize * groupSize, groupSize * groupSize + 1,
            large};
}

// One fast-math context of the first configuration and its queue, made once per test program.
class Device
{
public:
    static Device& instance()
    {
        static Device device;
        return device;
    }

    cvx::cl::Context& context() { return *contexts->front(); }
    cvx::cl::CommandQueue& queue() { return *ownQueue; }

    // The primitive built once for the given path; tests size and bind it, and release its buffers.
    template <class Primitive> Primitive& primitive(Path path)
    {
        std::shared_ptr<void>& slot = built[{std::type_index(typeid(Primitive)), path}];
        if (!slot)
            slot = std::shared_ptr<Primitive>(build<Primitive>(path));
        return *static_cast<Primitive*>(slot.get());
    }

    // A new primitive built for the given path; the switch is off again afterwards.
    template <class Primitive> std::unique_ptr<Primitive> build(Path path)
    {
        cvx::cl::setTreatCpuAsNonCpu(path == Path::Blocks);
        auto primitive = std::make_unique<Primitive>();
        try
        {
            primitive->build(0, &context(), ownQueue.get(), false);
        }
        catch (...)
        {
            cvx::cl::setTreatCpuAsNonCpu(false);
            throw;
        }
        cvx::cl::setTreatCpuAsNonCpu(false);
        return primitive;
    }

    template <class T> std::unique_ptr<cvx::cl::Buffer> upload(const std::vector<T>& values)
    {
        auto buffer =
            std::make_unique<cvx::cl::Buffer>(context(), CL_MEM_READ_WRITE, values.size() * sizeof(T));
        EXPECT_EQ(ownQueue->writeBuffer(*buffer, values.data()), CL_SUCCESS);
        return buffer;
    }

    template <class T> std::vector<T> download(const cvx::cl::Buffer& buffer)
    {
        std::vector<T> values(buffer.size() / sizeof(T));
        EXPECT_EQ(ownQueue->readBuffer(buffer, values.data()), CL_SUCCESS);
        return values;
    }

private:
    Device()
    {
        contexts = cvx::cl::createContexts(0, true, false, false);
        if (!contexts || contexts->empty())
            throw std::runtime_error("no OpenCL configuration");
        context().create();
        context().run = &sources;
        ownQueue = std::make_unique<cvx::cl::CommandQueue>(context(), context().device(0));
    }

    // The run the context serves: the authored kernels.
    QXE::RunContext sources{CORVANE_DATA_SOURCE_DIR "/sync/data/cvx/", "", nullptr};
    std::unique_ptr<cvx::cl::ContextList> contexts;
    std::unique_ptr<cvx::cl::CommandQueue> ownQueue;
    // Released before the queue and the context.
    std::map<std::pair<std::type_index, Path>, std::shared_ptr<void>> built;
};

inline rtm::AABB unite(const rtm::AABB& a, const rtm::AABB& b)
{
    rtm::AABB result{};
    for (int axis = 0; axis < 3; ++axis)
    {
        result.minCorner[axis] = std::min(a.minCorner[axis], b.minCorner[axis]);
        result.maxCorner[axis] = std::max(a.maxCorner[axis], b.maxCorner[axis]);
    }
    return result;
}

inline bool contains(const rtm::AABB& outer, const rtm::AABB& inner)
{
    for (int axis = 0; axis < 3; ++axis)
        if (inner.minCorner[axis] < outer.minCorner[axis] || inner.maxCorner[axis] > outer.maxCorner[axis])
            return false;
    return true;
}

} // namespace rtmtest

// Found by argument lookup from the test macros.
namespace rtm
{

inline bool operator==(const AABB& a, const AABB& b)
{
    for (int axis = 0; axis < 3; ++axis)
        if (a.minCorner[axis] != b.minCorner[axis] || a.maxCorner[axis] != b.maxCorner[axis])
            return false;
    return true;
}

inline std::ostream& operator<<(std::ostream& out, const AABB& box)
{
    return out << "[(" << box.minCorner[0] << ", " << box.minCorner[1] << ", " << box.minCorner[2] << ") - ("
               << box.maxCorner[0] << ", " << box.maxCorner[1] << ", " << box.maxCorner[2] << ")]";
}

} // namespace rtm
