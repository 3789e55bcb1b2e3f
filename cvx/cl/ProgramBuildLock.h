#pragma once

#include "zu/ConfinedOpen.h"
#include "zu/FileLock.h"

#include <filesystem>
#include <string>
#include <vector>

namespace QXE
{
class RunContext;
}

namespace cvx::cl
{

// The folder PoCL keeps built programs in: POCL_CACHE_DIR, otherwise pocl/kcache (pocl/uncached
// when POCL_KERNEL_CACHE is 0) below XDG_CACHE_HOME, HOME/.cache or /tmp, as PoCL chooses it.
std::filesystem::path poclCacheFolder();

// Names a program built from source for its build lock: equal for equal options and source texts.
std::string programBuildKey(const std::string& options, const std::vector<std::string>& sources);

// What PoCL writes into its cache folder, as tools/bench/kernel-cache-writes.sh measures it with
// the six plug-ins on an empty cache: a build writes its program.bc (up to 550 KB) and, for each
// first launch shape, a compiled kernel (up to 85 KB); the largest single file is the preprocessed
// source with the runtime's headers (1.04 MB), and the most a whole run writes is the video test's
// 7.4 MB (292 files). On a disk too full for them PoCL ends the process. A build wants about four
// times both on hand.
constexpr unsigned long long cacheRoomPerBuild = 32ull << 20;
constexpr unsigned long long largestCacheFile = 4ull << 20;

// A kernel's compile for a launch shape writes its work-group function and the linked kernel (under
// 1 MB together): four times the largest file on hand, as for a build.
constexpr unsigned long long cacheRoomPerKernelCompile = largestCacheFile;

// What the runtime writes into its cache folder at one time: a program build (clBuildProgram), or
// the compile of a kernel for a launch shape it has not compiled before (PoCL does so at the
// kernel's first enqueue in that shape).
enum class CacheWrite
{
    PROGRAM_BUILD,
    KERNEL_COMPILE,
};

// Why the folder cannot take that write, as a text for the run's result that names the folder, the
// reason and what to do; empty when it can. freeBytes: what its file system leaves an unprivileged
// writer; fileLimit: the largest file this process may write (RLIMIT_FSIZE).
std::string cacheRoomShortage(const std::filesystem::path& cacheFolder, unsigned long long freeBytes,
                              unsigned long long fileLimit, CacheWrite write = CacheWrite::PROGRAM_BUILD);

// The room of the folder's file system and the process's file-size limit now, as cacheRoomShortage
// words a shortage for a kernel compile; empty when there is room, or when the file system cannot
// be asked. A look at the file system, no write: cheap enough for every new launch shape.
std::string kernelCompileRoomShortage(const std::filesystem::path& cacheFolder);

// Why this user cannot build a program into the folder, as a text for the run's result that says
// what to do; empty when it can. The folder is made when missing, and a file made and removed in it
// finds out whether this user may write there (root passes over the mode bits, never a read-only
// mount); then its room, as cacheRoomShortage words it; then the folders the runtime made below it
// for its programs, the first this user may not write in named as the folder itself would be. PoCL
// fails every build in a folder it cannot write, warm or cold, with CL_BUILD_PROGRAM_FAILURE alone.
std::string cacheFolderUnfit(const std::filesystem::path& cacheFolder);

// Held while a program builds, by every process of ours that shares the kernel cache folder.
// PoCL 3.1 replaces a program.bc it finds in its cache by removing the file and renaming its own
// copy in: two processes writing one program at once fail the second removal
// (CL_BUILD_PROGRAM_FAILURE), and a third that found the file may read it in that gap (its assertion
// in pocl_llvm_build_program). Each program lies in a folder of its own, named after its
// preprocessed source (macros kept, comments dropped), options and device; a build that finds
// program.bc only reads it. Sources that differ in their comments alone would share a folder but
// not a key.
//
// A lock another process holds is waited for in short tries that hear the run's cancel: a cancel
// ends the wait with RunStop (Cancelled), and while the wait lasts the run says so
// (RunContext::setWaitingForOtherBuild). Outside a run (null) the wait ends only with the lock.
//
// A program from source holds the folder's lock shared and its own program's lock alone: builds of
// one program take turns, builds of others go on beside it (a warm build still preprocesses its
// source, a tenth of a second that a suite of parallel processes would otherwise spend in line). A
// program from device binaries lands in the folder of the build the binaries came from, which its
// key cannot name, so it holds the folder's lock alone. The locks are files in the folder, opened
// through the file layer and never through a link, and each goes with its last holder; without
// them the build runs unlocked, and the log says so once a run for each lock file.
class ProgramBuildLock
{
public:
    // The whole folder, for a program from device binaries.
    explicit ProgramBuildLock(const std::filesystem::path& cacheFolder, QXE::RunContext* run = nullptr);
    // One program from source, named by programBuildKey.
    ProgramBuildLock(const std::filesystem::path& cacheFolder, const std::string& programKey,
                     QXE::RunContext* run = nullptr);
    ProgramBuildLock(const ProgramBuildLock&) = delete;
    ProgramBuildLock& operator=(const ProgramBuildLock&) = delete;

    bool held() const { return folder_ && (!keyed_ || program_); }

private:
    // Each lock file; the folder's goes last, after the program's.
    zu::LockFile folder_;
    zu::LockFile program_;
    bool keyed_ = false;
};

} // namespace cvx::cl
