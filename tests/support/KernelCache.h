#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// An empty kernel cache folder of its own for the OpenCL runtime (PoCL), set as POCL_CACHE_DIR
// for this process and removed with the object. PoCL reads the variable when the platform is
// first opened, so make it before the process's first OpenCL call.
//
// PoCL builds a program to bitcode at clBuildProgram and compiles each kernel to machine code the
// first time it is enqueued with a new launch shape: local size, whether the global offset is
// zero, and whether the grid is small. Each such compile leaves one file
// <hash>/<kernel>/<local>-<flags>/<kernel>.so in the folder, which is what compiledKernels lists.
class FreshKernelCache
{
public:
    FreshKernelCache();
    ~FreshKernelCache();
    FreshKernelCache(const FreshKernelCache&) = delete;
    FreshKernelCache& operator=(const FreshKernelCache&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The compiled kernels, each as "<kernel>/<shape>", sorted.
    std::vector<std::string> compiledKernels() const;

private:
    std::filesystem::path path_;
};

// What the runtime had compiled at each start of a measured region and at each start and end of a
// tuning candidate's timing, recorded through both observers while the object lives. The lists
// are written by the run's threads one call at a time; read them once the run has returned.
class KernelCacheWatch
{
public:
    explicit KernelCacheWatch(const FreshKernelCache& cache);
    ~KernelCacheWatch();
    KernelCacheWatch(const KernelCacheWatch&) = delete;
    KernelCacheWatch& operator=(const KernelCacheWatch&) = delete;

    // The last region start's list, empty when no region started.
    std::vector<std::string> lastRegionStart() const;
    // The last timing start's list, empty when nothing was timed.
    std::vector<std::string> lastTimingStart() const;

    std::vector<std::vector<std::string>> atRegionStarts;
    std::vector<std::vector<std::string>> atTimingStarts;
    std::vector<std::vector<std::string>> atTimingEnds;
    // The candidates whose timing ended with more compiled than it started with.
    std::vector<std::size_t> compiledWhileTimed;
};

// An empty cache watched for the whole test: a test fixture's first base, so that both are made
// before the process's first OpenCL call.
class WatchedKernelCache
{
protected:
    FreshKernelCache cache;
    KernelCacheWatch watch{cache};
};
