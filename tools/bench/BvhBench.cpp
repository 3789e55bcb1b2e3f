// Rebuild rate of the path tracer's GPU BVH and sort rate of its radix sort, for tools/bench/bvh.sh.
//
// Generates about a million triangles (tessellated spheres, fixed seed), writes them as OBJ for the
// reference builder, and times on the first OpenCL configuration: the triangle-box reduction, the
// builder's run and the queue's finish, as the path tracer does every frame. Every buffer is made
// once; the triangle boxes a run overwrites are restored before each timed run. Then it sorts a
// million (key, value) pairs with the GPU radix sort and with std::sort on one thread.
//
// Usage: corvane_bvh_bench <data folder ending in "/"> <OBJ file to write>
// Prints "name value" lines.
#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "cvx/cl/DeviceQuery.h"
#include "engine/files/RunContext.h"
#include "tests/cl_zarvex/RTM_BVHBuild.h"
#include "tests/cl_zarvex/RTM_Radix_INT.h"
#include "tests/cl_zarvex/RTM_Reduction_AABB.h"
#include "tests/cl_zarvex/RTM_Types.h"
#include "zu/Log.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int sphereCount = 61;
constexpr int stacks = 64;
constexpr int slices = 128;
constexpr int pairCount = 1 << 20;
constexpr int warmUpRuns = 3;
constexpr int timedRuns = 9;
// The work-group size the path tracer gives its primitives.
constexpr int groupSize = 128;

using Point = std::array<float, 4>;

struct Mesh
{
    std::vector<Point> vertices;
    std::vector<std::array<int, 3>> triangles;
};

Mesh makeSpheres()
{
    std::mt19937 random(1);
    std::uniform_real_distribution<float> place(-100.0f, 100.0f);
    std::uniform_real_distribution<float> size(2.0f, 12.0f);
    const float pi = 3.14159265f;
    Mesh mesh;
    for (int s = 0; s < sphereCount; ++s)
    {
        const float cx = place(random), cy = place(random), cz = place(random), r = size(random);
        const int base = static_cast<int>(mesh.vertices.size());
        for (int i = 0; i <= stacks; ++i)
            for (int j = 0; j < slices; ++j)
            {
                const float theta = pi * i / stacks;
                const float phi = 2.0f * pi * j / slices;
                mesh.vertices.push_back({cx + r * std::sin(theta) * std::cos(phi), cy + r * std::cos(theta),
                                         cz + r * std::sin(theta) * std::sin(phi), 0.0f});
            }
        for (int i = 0; i < stacks; ++i)
            for (int j = 0; j < slices; ++j)
            {
                const int a = base + i * slices + j;
                const int b = base + i * slices + (j + 1) % slices;
                mesh.triangles.push_back({a, b, a + slices});
                mesh.triangles.push_back({b, b + slices, a + slices});
            }
    }
    return mesh;
}

void writeObj(const Mesh& mesh, const std::string& path)
{
    std::ofstream out(path);
    char line[128];
    for (const Point& v : mesh.vertices)
    {
        std::snprintf(line, sizeof(line), "v %.6f %.6f %.6f\n", v[0], v[1], v[2]);
        out << line;
    }
    for (const auto& t : mesh.triangles)
        out << "f " << t[0] + 1 << ' ' << t[1] + 1 << ' ' << t[2] + 1 << '\n';
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Median seconds of the timed runs; prepare runs untimed before each.
double medianSeconds(const std::function<void()>& prepare, const std::function<void()>& timed)
{
    std::vector<double> seconds;
    for (int run = 0; run < warmUpRuns + timedRuns; ++run)
    {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        timed();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (run >= warmUpRuns)
            seconds.push_back(elapsed.count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

void check(cl_int status)
{
    CVX_CL_CHECK(status);
}

// One stage of a profiled run: its kernel launches, the kernels' own time, and the time from the
// end of the kernel before each launch to its start (the launch itself, and any copy the queue
// ran in between, which the queue does not time).
struct Stage
{
    int launches = 0;
    double kernelMs = 0.0;
    double betweenMs = 0.0;
};

using Stages = std::vector<std::pair<std::string, Stage>>;

cl_ulong eventTime(cl_event event, cl_profiling_info which)
{
    cl_ulong time = 0;
    check(clGetEventProfilingInfo(event, which, sizeof(time), &time, nullptr));
    return time;
}

// Names the stage of each launch from the kernel names of all launches, in order.
using StageNamer = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

// The stages of the launches `work` enqueues, in the order they first ran.
Stages profileOnce(cvx::cl::CommandQueue& queue, const std::function<void()>& work,
                   const StageNamer& stagesOf)
{
    queue.profiling = true;
    work();
    check(clFinish(queue.handle()));
    std::vector<std::string> kernels;
    for (const cvx::cl::ProfiledEvent& launch : queue.events())
        kernels.push_back(launch.name);
    const std::vector<std::string> names = stagesOf(kernels);
    Stages stages;
    cl_ulong previousEnd = 0;
    for (size_t index = 0; index < kernels.size(); ++index)
    {
        const cl_event event = queue.events()[index].event;
        const cl_ulong start = eventTime(event, CL_PROFILING_COMMAND_START);
        const cl_ulong end = eventTime(event, CL_PROFILING_COMMAND_END);
        const std::string& name = names[index];
        auto stage = std::find_if(stages.begin(), stages.end(),
                                  [&](const auto& entry) { return entry.first == name; });
        if (stage == stages.end())
            stage = stages.insert(stages.end(), {name, Stage()});
        ++stage->second.launches;
        stage->second.kernelMs += (end - start) * 1e-6;
        if (previousEnd != 0)
            stage->second.betweenMs += (start - previousEnd) * 1e-6;
        previousEnd = end;
    }
    // The queue logs its own report when it releases the events; the caller prints this one.
    std::vector<zu::log::Level> levels;
    for (zu::log::Sink* sink : zu::log::sinks()->sinks)
    {
        levels.push_back(sink->minLevel);
        sink->minLevel = zu::log::WARN;
    }
    check(queue.finish());
    for (size_t i = 0; i < levels.size(); ++i)
        zu::log::sinks()->sinks[i]->minLevel = levels[i];
    queue.profiling = false;
    return stages;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Profiles the timed runs' work again, prepare before each, and prints one "<prefix>_stage" line
// per stage: name, launches, then the medians of its kernel ms and between ms.
void profile(cvx::cl::CommandQueue& queue, const std::string& prefix, const std::function<void()>& prepare,
             const std::function<void()>& work, const StageNamer& stagesOf)
{
    std::vector<Stages> runs;
    for (int run = 0; run < timedRuns; ++run)
    {
        prepare();
        runs.push_back(profileOnce(queue, work, stagesOf));
    }
    for (size_t index = 0; index < runs.front().size(); ++index)
    {
        std::vector<double> kernelMs, betweenMs;
        for (const Stages& stages : runs)
        {
            kernelMs.push_back(stages[index].second.kernelMs);
            betweenMs.push_back(stages[index].second.betweenMs);
        }
        const auto& [name, stage] = runs.front()[index];
        std::cout << prefix << "_stage " << name << ' ' << stage.launches << ' ' << median(kernelMs) << ' '
                  << median(betweenMs) << "\n";
    }
}

template <class T>
std::unique_ptr<cvx::cl::Buffer> upload(cvx::cl::Context& context, cvx::cl::CommandQueue& queue,
                                        const std::vector<T>& values)
{
    auto buffer = std::make_unique<cvx::cl::Buffer>(context, CL_MEM_READ_WRITE, values.size() * sizeof(T));
    check(queue.writeBuffer(*buffer, values.data()));
    return buffer;
}

// The rebuild's stage of each launch, by kernel name. The sort and the leaf numbering share the
// scan kernels: the scan is the sort's until the sort's last scatter has run.
std::vector<std::string> buildStages(const std::vector<std::string>& kernels)
{
    static const std::map<std::string, std::string> stages{{"reduction_AABB", "reduction"},
                                                           {"reductionTask_AABB", "reduction"},
                                                           {"calculateMortonPairs", "morton_codes"},
                                                           {"radixKeyWrite", "radix_sort"},
                                                           {"radixOffsetCalc", "radix_sort"},
                                                           {"radixScatter", "radix_sort"},
                                                           {"sortTrianglesWithMorton", "sorted_boxes"},
                                                           {"writeMortonBorders", "run_borders"},
                                                           {"clearToOnes", "ones"},
                                                           {"segscanTraverse_INT", "rank_segscan"},
                                                           {"segscanBlockAdd_INT", "rank_segscan"},
                                                           {"segscanTraverseTask_INT", "rank_segscan"},
                                                           {"segscanTraverse_AABB", "box_segscan"},
                                                           {"segscanBlockAdd_AABB", "box_segscan"},
                                                           {"segscanTraverseTask_AABB", "box_segscan"},
                                                           {"writeLeafNodes", "leaf_nodes"},
                                                           {"buildBVHNodesKarras", "internal_nodes"},
                                                           {"buildBVHAABBsCollapse", "node_boxes"}};
    const auto scatters = std::count(kernels.begin(), kernels.end(), "radixScatter");
    std::vector<std::string> names;
    int scattersSeen = 0;
    for (const std::string& kernel : kernels)
    {
        scattersSeen += kernel == "radixScatter" ? 1 : 0;
        const auto found = stages.find(kernel);
        names.push_back(found != stages.end()     ? found->second
                        : scattersSeen < scatters ? "radix_sort"
                                                  : "leaf_scan");
    }
    return names;
}

void benchmarkBuild(cvx::cl::Context& context, cvx::cl::CommandQueue& queue, const Mesh& mesh)
{
    const int count = static_cast<int>(mesh.triangles.size());
    std::vector<Point> corners;
    std::vector<rtm::AABB> boxes;
    std::vector<Point> centroids;
    for (const auto& t : mesh.triangles)
    {
        rtm::AABB box{};
        Point centroid{};
        for (int axis = 0; axis < 3; ++axis)
        {
            const float a = mesh.vertices[t[0]][axis], b = mesh.vertices[t[1]][axis],
                        c = mesh.vertices[t[2]][axis];
            box.minCorner[axis] = std::min({a, b, c});
            box.maxCorner[axis] = std::max({a, b, c});
            centroid[axis] = (a + b + c) / 3.0f;
        }
        for (int k = 0; k < 3; ++k)
            corners.push_back(mesh.vertices[t[k]]);
        boxes.push_back(box);
        centroids.push_back(centroid);
    }
    auto points = upload(context, queue, corners);
    auto pristineBoxes = upload(context, queue, boxes);
    auto triangleBoxes = upload(context, queue, boxes);
    auto triangleCentroids = upload(context, queue, centroids);
    auto triangles = upload(context, queue, std::vector<uint8_t>(static_cast<size_t>(count) * 48));
    auto sceneBounds = upload(context, queue, std::vector<rtm::AABB>(1));

    RTM_Reduction_AABB reduction;
    RTM_BVHBuild bvh;
    reduction.build(0, &context, &queue, false);
    bvh.build(0, &context, &queue, false);
    reduction.resize(count, groupSize);
    reduction.setBuffers(triangleBoxes.get(), sceneBounds.get());
    bvh.resize(count, groupSize);
    bvh.setBuffers(sceneBounds.get(), 0, triangles.get(), points.get(), triangleBoxes.get(),
                   triangleCentroids.get());

    const auto restoreBoxes = [&]
    {
        check(queue.copyBuffer(*pristineBoxes, *triangleBoxes));
        check(queue.finish());
    };
    const double seconds = medianSeconds(restoreBoxes,
                                         [&]
                                         {
                                             reduction.run();
                                             bvh.run();
                                             check(queue.finish());
                                         });
    profile(
        queue, "bvh", restoreBoxes,
        [&]
        {
            reduction.run();
            bvh.run();
        },
        buildStages);
    int uniqueCount = 0;
    check(queue.readBufferRange(*bvh.uniqueCountBuffer, true, 0, sizeof(uniqueCount), &uniqueCount));
    std::cout << "bvh_triangles " << count << "\n"
              << "bvh_leaves " << uniqueCount << "\n"
              << "bvh_rebuild_ms " << seconds * 1e3 << "\n"
              << "bvh_mtris_per_s " << count / seconds / 1e6 << "\n";
    bvh.releaseBuffers();
    bvh.releaseProgram();
    reduction.releaseBuffers();
    reduction.releaseProgram();
}

void benchmarkSort(cvx::cl::Context& context, cvx::cl::CommandQueue& queue)
{
    std::mt19937 random(2);
    std::vector<rtm::KeyValue> pairs(pairCount);
    for (int i = 0; i < pairCount; ++i)
        pairs[i] = {static_cast<int32_t>(random()), i};
    auto pristine = upload(context, queue, pairs);
    auto elements = upload(context, queue, pairs);
    cvx::cl::Buffer* slot = elements.get();
    RTM_Radix_INT sort;
    sort.build(0, &context, &queue, false);
    sort.resize(pairCount, groupSize);
    sort.setBuffers(&slot, nullptr);
    const auto restorePairs = [&]
    {
        check(queue.copyBuffer(*pristine, *elements));
        check(queue.finish());
    };
    const double gpuSeconds = medianSeconds(restorePairs,
                                            [&]
                                            {
                                                sort.run();
                                                check(queue.finish());
                                            });
    profile(
        queue, "sort", restorePairs, [&] { sort.run(); },
        [](const std::vector<std::string>& kernels) { return kernels; });
    sort.releaseBuffers();
    sort.releaseProgram();

    std::vector<rtm::KeyValue> work(pairCount);
    const double cpuSeconds =
        medianSeconds([&] { std::copy(pairs.begin(), pairs.end(), work.begin()); },
                      [&]
                      {
                          std::sort(work.begin(), work.end(),
                                    [](const rtm::KeyValue& a, const rtm::KeyValue& b)
                                    { return static_cast<uint32_t>(a.key) < static_cast<uint32_t>(b.key); });
                      });
    std::cout << "sort_pairs " << pairCount << "\n"
              << "radix_mkeys_per_s " << pairCount / gpuSeconds / 1e6 << "\n"
              << "stdsort_mkeys_per_s " << pairCount / cpuSeconds / 1e6 << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: corvane_bvh_bench <data folder ending in /> <OBJ file to write>\n";
        return 2;
    }
    try
    {
        const Mesh mesh = makeSpheres();
        writeObj(mesh, argv[2]);
        auto contexts = cvx::cl::createContexts(0, true, false, false);
        if (!contexts || contexts->empty())
            throw std::runtime_error("no OpenCL configuration");
        cvx::cl::Context& context = *contexts->front();
        context.create();
        // The tool's own run, which reads the kernels below the folder it is given.
        QXE::RunContext run(argv[1], "", nullptr);
        context.run = &run;
        // Timestamps for the profiled runs; the timed runs make no events.
        cvx::cl::CommandQueue queue(context, context.device(0), CL_QUEUE_PROFILING_ENABLE);
        std::cout << "device " << cvx::cl::getDeviceInfoString(context.device(0), CL_DEVICE_NAME) << "\n";
        benchmarkBuild(context, queue, mesh);
        benchmarkSort(context, queue);
    }
    catch (const cvx::cl::Exception& error)
    {
        std::cerr << "corvane_bvh_bench: OpenCL error " << error.what() << "\n";
        return 1;
    }
    catch (const std::exception& error)
    {
        std::cerr << "corvane_bvh_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
