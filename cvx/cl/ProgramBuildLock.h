#pragma once

#include <filesystem>

namespace cvx::cl
{

// The folder PoCL keeps built programs in: POCL_CACHE_DIR, otherwise pocl/kcache (pocl/uncached
// when POCL_KERNEL_CACHE is 0) below XDG_CACHE_HOME, HOME/.cache or /tmp, as PoCL chooses it.
std::filesystem::path poclCacheFolder();

// Held while a program builds, by every process of ours that shares the kernel cache folder.
// PoCL 3.1 replaces a program.bc it finds in its cache by removing the file and renaming its own
// copy in: two processes writing one program at once fail the second removal
// (CL_BUILD_PROGRAM_FAILURE), and a third that found the file may read it in that gap (its assertion
// in pocl_llvm_build_program). One build at a time per folder leaves one writer, and every later
// build finds the whole file. The lock is a file in the folder; without one the build runs unlocked.
class ProgramBuildLock
{
public:
    explicit ProgramBuildLock(const std::filesystem::path& cacheFolder);
    ~ProgramBuildLock();
    ProgramBuildLock(const ProgramBuildLock&) = delete;
    ProgramBuildLock& operator=(const ProgramBuildLock&) = delete;

    bool held() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};

} // namespace cvx::cl
