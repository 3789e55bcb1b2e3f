#include "cvx/cl/ProgramBuildLock.h"

#include "engine/files/RunContext.h"
#include "zu/Log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace cvx::cl
{

namespace
{

const char* const folderLockName = "corvane-build.lock";

// The variable's value when it is set and not empty.
const char* nonEmpty(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] != '\0' ? value : nullptr;
}

void logUnlocked(const std::filesystem::path& file, int error)
{
    zu::log::dispatch(zu::log::WARN, "Cannot lock " + file.string() + " (" + std::strerror(error) +
                                         "); the program builds without the kernel cache lock.");
}

// How often a lock held by another is tried again: a cancel is heard within this.
constexpr std::chrono::milliseconds retryInterval(20);

// Says, for as long as it lives, that the run waits for another process's build.
class OtherBuildWait
{
public:
    OtherBuildWait(QXE::RunContext* run, const std::filesystem::path& file) : run_(run)
    {
        zu::log::dispatch(zu::log::INFO,
                          "Waiting for another process's OpenCL program build (" + file.string() + ").");
        if (run_)
            run_->setWaitingForOtherBuild(true);
    }
    ~OtherBuildWait()
    {
        if (run_)
            run_->setWaitingForOtherBuild(false);
    }
    OtherBuildWait(const OtherBuildWait&) = delete;
    OtherBuildWait& operator=(const OtherBuildWait&) = delete;

private:
    QXE::RunContext* run_;
};

// The lock file's descriptor with the lock taken (LOCK_SH or LOCK_EX), or -1 when it cannot be had.
// Throws RunStop (Cancelled) when the run is cancelled while another holds the lock.
int lockFile(const std::filesystem::path& file, int operation, QXE::RunContext* run)
{
    // Not inherited: a child the runtime starts must not keep the lock past this build.
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
    {
        logUnlocked(file, errno);
        return -1;
    }
    std::optional<OtherBuildWait> waiting;
    while (::flock(descriptor, operation | LOCK_NB) != 0)
    {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
        {
            logUnlocked(file, errno);
            ::close(descriptor);
            return -1;
        }
        if (!waiting)
            waiting.emplace(run, file);
        if (run && run->cancelled())
        {
            ::close(descriptor);
            run->stopIfCancelled();
        }
        std::this_thread::sleep_for(retryInterval);
    }
    return descriptor;
}

int lockFolder(const std::filesystem::path& cacheFolder, int operation, QXE::RunContext* run)
{
    std::error_code ignored;
    std::filesystem::create_directories(cacheFolder, ignored);
    return lockFile(cacheFolder / folderLockName, operation, run);
}

} // namespace

std::filesystem::path poclCacheFolder()
{
    if (const char* folder = nonEmpty("POCL_CACHE_DIR"))
        return folder;
    const char* kernelCache = std::getenv("POCL_KERNEL_CACHE");
    const std::string leaf = kernelCache && std::string(kernelCache) == "0" ? "pocl/uncached" : "pocl/kcache";
    if (const char* cache = nonEmpty("XDG_CACHE_HOME"))
        return std::filesystem::path(cache) / leaf;
    if (const char* home = std::getenv("HOME"))
        return std::filesystem::path(home) / ".cache" / leaf;
    return std::filesystem::path("/tmp") / leaf;
}

std::string programBuildKey(const std::string& options, const std::vector<std::string>& sources)
{
    // The runtime builds the texts as one, so they are keyed as one. Two programs that share a key
    // only take turns: a collision costs time, never a build.
    std::string whole = std::to_string(options.size()) + ":" + options;
    for (const std::string& source : sources)
        whole += source;
    char key[17];
    std::snprintf(key, sizeof key, "%016zx", std::hash<std::string>()(whole));
    return key;
}

std::string cacheRoomShortage(const std::filesystem::path& cacheFolder, unsigned long long freeBytes,
                              unsigned long long fileLimit)
{
    const auto megabytes = [](unsigned long long bytes) { return std::to_string(bytes >> 20) + " MB"; };
    std::string reason;
    if (freeBytes < cacheRoomPerBuild)
        reason = megabytes(freeBytes) + " free on its disk, a build needs " + megabytes(cacheRoomPerBuild);
    else if (fileLimit < largestCacheFile)
        reason = "this process may write files of " + std::to_string(fileLimit >> 10) +
                 " KB at most, a build writes files of up to " + megabytes(largestCacheFile);
    else
        return "";
    return "The OpenCL kernel cache folder " + cacheFolder.string() +
           " cannot take a program build: " + reason +
           ". Free some space there, or set POCL_CACHE_DIR to a folder on another disk.";
}

std::string cacheRoomShortage(const std::filesystem::path& cacheFolder)
{
    struct statvfs disk = {};
    if (::statvfs(cacheFolder.c_str(), &disk) != 0)
        return "";
    struct rlimit files = {};
    const unsigned long long fileLimit =
        ::getrlimit(RLIMIT_FSIZE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
            ? static_cast<unsigned long long>(files.rlim_cur)
            : ~0ull;
    return cacheRoomShortage(cacheFolder, static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize,
                             fileLimit);
}

ProgramBuildLock::ProgramBuildLock(const std::filesystem::path& cacheFolder, QXE::RunContext* run)
    : folder_(lockFolder(cacheFolder, LOCK_EX, run))
{
}

ProgramBuildLock::ProgramBuildLock(const std::filesystem::path& cacheFolder, const std::string& programKey,
                                   QXE::RunContext* run)
    : folder_(lockFolder(cacheFolder, LOCK_SH, run)), keyed_(true)
{
    // A cancel while the program's lock is waited for lets the folder's go with the member.
    if (folder_.held())
        program_ = LockFile(lockFile(cacheFolder / ("corvane-build-" + programKey + ".lock"), LOCK_EX, run));
}

ProgramBuildLock::LockFile::~LockFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

ProgramBuildLock::LockFile& ProgramBuildLock::LockFile::operator=(LockFile&& other) noexcept
{
    std::swap(descriptor_, other.descriptor_);
    return *this;
}

} // namespace cvx::cl
