#pragma once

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
