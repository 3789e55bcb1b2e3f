#include "cvx/cl/ProgramBuildLock.h"

#include "zu/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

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

// The lock file's descriptor with the lock taken (LOCK_SH or LOCK_EX), or -1 when it cannot be had.
int lockFile(const std::filesystem::path& file, int operation)
{
    // Not inherited: a child the runtime starts must not keep the lock past this build.
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
    {
        logUnlocked(file, errno);
        return -1;
    }
    while (::flock(descriptor, operation) != 0)
    {
        if (errno == EINTR)
            continue;
        logUnlocked(file, errno);
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

int lockFolder(const std::filesystem::path& cacheFolder, int operation)
{
    std::error_code ignored;
    std::filesystem::create_directories(cacheFolder, ignored);
    return lockFile(cacheFolder / folderLockName, operation);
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

ProgramBuildLock::ProgramBuildLock(const std::filesystem::path& cacheFolder)
    : folder_(lockFolder(cacheFolder, LOCK_EX))
{
}

ProgramBuildLock::ProgramBuildLock(const std::filesystem::path& cacheFolder, const std::string& programKey)
    : folder_(lockFolder(cacheFolder, LOCK_SH)), keyed_(true)
{
    if (folder_ >= 0)
        program_ = lockFile(cacheFolder / ("corvane-build-" + programKey + ".lock"), LOCK_EX);
}

ProgramBuildLock::~ProgramBuildLock()
{
    // Closing a descriptor releases its lock; the program's first, then the folder's.
    if (program_ >= 0)
        ::close(program_);
    if (folder_ >= 0)
        ::close(folder_);
}

} // namespace cvx::cl
