#include "cvx/cl/ProgramBuildLock.h"

#include "zu/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace cvx::cl
{

namespace
{

const char* const lockFileName = "corvane-build.lock";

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

ProgramBuildLock::ProgramBuildLock(const std::filesystem::path& cacheFolder)
{
    std::error_code ignored;
    std::filesystem::create_directories(cacheFolder, ignored);
    const std::filesystem::path file = cacheFolder / lockFileName;
    // Not inherited: a child the runtime starts must not keep the lock past this build.
    descriptor_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor_ < 0)
    {
        logUnlocked(file, errno);
        return;
    }
    while (::flock(descriptor_, LOCK_EX) != 0)
    {
        if (errno == EINTR)
            continue;
        logUnlocked(file, errno);
        ::close(descriptor_);
        descriptor_ = -1;
        return;
    }
}

ProgramBuildLock::~ProgramBuildLock()
{
    // Closing the descriptor releases the lock.
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

} // namespace cvx::cl
