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
#include "tests/cl_zarvex/RTM_BVHBuild.h"
#include "tests/cl_zarvex/RTM_Radix_INT.h"
#include "tests/cl_zarvex/RTM_Reduction_AABB.h"
#include "tests/cl_zarvex/RTM_Types.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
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

template <class T>
std::unique_ptr<cvx::cl::Buffer> upload(cvx::cl::Context& context, cvx::cl::CommandQueue& queue,
                                        const std::vector<T>& values)
{
    auto buffer = std::make_unique<cvx::cl::Buffer>(context, CL_MEM_READ_WRITE, values.size() * sizeof(T));
    check(queue.writeBuffer(*buffer, values.data()));
    return buffer;
}

void benchmarkBuild(cvx::cl::Context& context, cvx::cl::CommandQueue& queue, const std::string& readPath,
                    const Mesh& mesh)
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
    reduction.build(0, &context, &queue, readPath, "", false);
    bvh.build(0, &context, &queue, readPath, "", false);
    reduction.resize(count, groupSize);
    reduction.setBuffers(triangleBoxes.get(), sceneBounds.get());
    bvh.resize(count, groupSize);
    bvh.setBuffers(sceneBounds.get(), 0, triangles.get(), points.get(), triangleBoxes.get(),
                   triangleCentroids.get());

    const double seconds = medianSeconds(
        [&]
        {
            check(queue.copyBuffer(*pristineBoxes, *triangleBoxes));
            check(queue.finish());
        },
        [&]
        {
            reduction.run();
            bvh.run();
            check(queue.finish());
        });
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

void benchmarkSort(cvx::cl::Context& context, cvx::cl::CommandQueue& queue, const std::string& readPath)
{
    std::mt19937 random(2);
    std::vector<rtm::KeyValue> pairs(pairCount);
    for (int i = 0; i < pairCount; ++i)
        pairs[i] = {static_cast<int32_t>(random()), i};
    auto pristine = upload(context, queue, pairs);
    auto elements = upload(context, queue, pairs);
    cvx::cl::Buffer* slot = elements.get();
    RTM_Radix_INT sort;
    sort.build(0, &context, &queue, readPath, "", false);
    sort.resize(pairCount, groupSize);
    sort.setBuffers(&slot, nullptr);
    const double gpuSeconds = medianSeconds(
        [&]
        {
            check(queue.copyBuffer(*pristine, *elements));
            check(queue.finish());
        },
        [&]
        {
            sort.run();
            check(queue.finish());
        });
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
        cvx::cl::CommandQueue queue(context, context.device(0));
        std::cout << "device " << cvx::cl::getDeviceInfoString(context.device(0), CL_DEVICE_NAME) << "\n";
        benchmarkBuild(context, queue, argv[1], mesh);
        benchmarkSort(context, queue, argv[1]);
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
