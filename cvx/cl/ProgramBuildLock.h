#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cvx::cl
{

// The folder PoCL keeps built programs in: POCL_CACHE_DIR, otherwise pocl/kcache (pocl/uncached
// when POCL_KERNEL_CACHE is 0) below XDG_CACHE_HOME, HOME/.cache or /tmp, as PoCL chooses it.
std::filesystem::path poclCacheFolder();

// Names a program built from source for its build lock: equal for equal options and source texts.
std::string programBuildKey(const std::string& options, const std::vector<std::string>& sources);

// Held while a program builds, by every process of ours that shares the kernel cache folder.
// PoCL 3.1 replaces a program.bc it finds in its cache by removing the file and renaming its own
// copy in: two processes writing one program at once fail the second removal
// (CL_BUILD_PROGRAM_FAILURE), and a third that found the file may read it in that gap (its assertion
// in pocl_llvm_build_program). Each program lies in a folder of its own, named after its
// preprocessed source (macros kept, comments dropped), options and device; a build that finds
// program.bc only reads it. Sources that differ in their comments alone would share a folder but
// not a key.
//
// A program from source holds the folder's lock shared and its own program's lock alone: builds of
// one program take turns, builds of others go on beside it (a warm build still preprocesses its
// source, a tenth of a second that a suite of parallel processes would otherwise spend in line). A
// program from device binaries lands in the folder of the build the binaries came from, which its
// key cannot name, so it holds the folder's lock alone. The locks are files in the folder; without
// them the build runs unlocked.
class ProgramBuildLock
{
public:
    // The whole folder, for a program from device binaries.
    explicit ProgramBuildLock(const std::filesystem::path& cacheFolder);
    // One program from source, named by programBuildKey.
    ProgramBuildLock(const std::filesystem::path& cacheFolder, const std::string& programKey);
    ~ProgramBuildLock();
    ProgramBuildLock(const ProgramBuildLock&) = delete;
    ProgramBuildLock& operator=(const ProgramBuildLock&) = delete;

    bool held() const { return folder_ >= 0 && (!keyed_ || program_ >= 0); }

private:
    int folder_ = -1;
    int program_ = -1;
    bool keyed_ = false;
};

} // namespace cvx::cl
