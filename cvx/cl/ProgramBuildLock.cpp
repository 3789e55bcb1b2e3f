#include "cvx/cl/ProgramBuildLock.h"

#include "engine/files/RunContext.h"
#include "zu/FileLock.h"
#include "zu/FileWrite.h"
#include "zu/FolderEntries.h"
#include "zu/Log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cvx::cl
{

namespace
{

const char* const folderLockName = "corvane-build.lock";
// Made and removed again to learn whether this user may write in the folder.
const char* const writeProbeName = "corvane-build.probe";

// The variable's value when it is set and not empty.
const char* nonEmpty(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] != '\0' ? value : nullptr;
}

// Once a run for each lock file: every build of the run would meet the same refusal.
void logUnlocked(QXE::RunContext* run, const std::string& file, const std::string& why)
{
    if (run && !run->firstTime("unlocked " + file))
        return;
    zu::log::dispatch(zu::log::WARN, "Cannot lock " + file + " (" + why +
                                         "); the program builds without the kernel cache lock.");
}

// How often a lock held by another is tried again: a cancel is heard within this.
constexpr std::chrono::milliseconds retryInterval(20);

// Says, for as long as it lives, that the run waits for another process's build.
class OtherBuildWait
{
public:
    OtherBuildWait(QXE::RunContext* run, const std::string& file) : run_(run)
    {
        zu::log::dispatch(zu::log::INFO,
                          "Waiting for another process's OpenCL program build (" + file + ").");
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

// The lock file name below folder with the lock taken; none when it cannot be had. Throws RunStop
// (Cancelled) when the run is cancelled while another holds the lock.
zu::LockFile lockFile(const zu::DataFolder& folder, const std::string& name, zu::LockKind kind,
                      QXE::RunContext* run)
{
    const std::string shown = folder.path() + name;
    std::optional<OtherBuildWait> waiting;
    zu::LockWait wait;
    wait.poll = retryInterval;
    wait.onBusy = [&] { waiting.emplace(run, shown); };
    wait.beforeTry = [&]
    {
        if (run)
            run->stopIfCancelled();
    };
    // Not inherited (the layer opens with O_CLOEXEC): a child the runtime starts must not keep the
    // lock past this build.
    zu::LockFile lock(folder, name, kind, wait);
    if (!lock)
    {
        logUnlocked(run, shown, lock.reason());
        lock.release();
    }
    return lock;
}

zu::DataFolder cacheFolderMade(const std::filesystem::path& cacheFolder)
{
    return zu::DataFolder::createFolder(cacheFolder.string());
}

std::string userName(uid_t user)
{
    std::vector<char> buffer(4096);
    struct passwd entry = {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return "uid " + std::to_string(user);
}

// The write as the texts name it: what the folder cannot take, and what it is in a sentence.
struct WriteNames
{
    const char* taken;
    const char* subject;
    unsigned long long room;
};

WriteNames namesOf(CacheWrite write)
{
    if (write == CacheWrite::KERNEL_COMPILE)
        return {"a kernel compile", "a kernel compile", cacheRoomPerKernelCompile};
    return {"a program build", "a build", cacheRoomPerBuild};
}

std::string cannotTakeIn(const std::filesystem::path& cacheFolder, CacheWrite write,
                         const std::string& reason, const std::string& remedy)
{
    return "The OpenCL kernel cache folder " + cacheFolder.string() + " cannot take " + namesOf(write).taken +
           ": " + reason + ". " + remedy;
}

std::string cannotBuildIn(const std::filesystem::path& cacheFolder, const std::string& reason,
                          const std::string& remedy)
{
    return cannotTakeIn(cacheFolder, CacheWrite::PROGRAM_BUILD, reason, remedy);
}

const char* const writableRemedy = "Set POCL_CACHE_DIR to a folder you can write.";

// Why the folder cannot take the write for its room, as cacheRoomShortage words it; empty when its
// file system cannot be asked.
std::string roomShortage(const std::filesystem::path& cacheFolder,
                         CacheWrite write = CacheWrite::PROGRAM_BUILD)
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
                             fileLimit, write);
}

// Why the folder took no file from this user (reason: the error's own words): what stands in the
// way, and what to do about it.
std::string writeRefusal(const std::filesystem::path& cacheFolder, const std::string& reason)
{
    struct statvfs disk = {};
    if (::statvfs(cacheFolder.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY))
        return cannotBuildIn(cacheFolder, "it is on a read-only file system", writableRemedy);
    const std::string shortage = roomShortage(cacheFolder);
    if (!shortage.empty())
        return shortage;
    struct stat folder = {};
    if (::stat(cacheFolder.c_str(), &folder) != 0)
        return cannotBuildIn(cacheFolder, "it cannot be made (" + reason + ")", writableRemedy);
    if (!S_ISDIR(folder.st_mode))
        return cannotBuildIn(cacheFolder, "it is not a folder", writableRemedy);
    if (folder.st_uid != ::geteuid())
        return cannotBuildIn(cacheFolder,
                             "it belongs to another user (" + userName(folder.st_uid) + "), and this user (" +
                                 userName(::geteuid()) + ") may not write there (" + reason + ")",
                             "Set POCL_CACHE_DIR to a folder you can write, or have its owner (" +
                                 userName(folder.st_uid) + ") remove it.");
    return cannotBuildIn(cacheFolder, "this user may not write there (" + reason + ")",
                         "Give your user write permission on it (chmod u+w), or set POCL_CACHE_DIR to a "
                         "folder you can write.");
}

// The folders a build writes in below the cache, as PoCL 3.1 lays them out: two letters of a
// program's hash, then the rest of it (the program's folder: its program.bc, and below it a folder
// per kernel and launch shape), each user-only for the user whose process made it. A program's
// folder another user made fails the build; one this user may only read ends the process at the
// first launch of a new shape. The folders below a program's are its maker's too, so they are not
// looked at (a cache of 300 programs has some 12 000).
constexpr int poclFolderDepth = 2;

// A folder below the cache that this user may not write in, and the system's words for why.
struct ClosedFolder
{
    std::string path;
    std::string reason;
};

// The first folder of the runtime's layout below folder (depth levels of it) that this user may
// not make a file or folder in; nothing when there is none.
std::optional<ClosedFolder> closedFolderBelow(const zu::DataFolder& folder, int depth)
{
    for (const zu::FolderEntry& entry : zu::listFolder(folder))
    {
        if (entry.kind != zu::EntryKind::FOLDER)
            continue;
        if (::faccessat(folder.descriptor(), entry.name.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return ClosedFolder{folder.path() + entry.name, std::strerror(errno)};
        if (depth > 1)
            if (std::optional<ClosedFolder> closed = closedFolderBelow(folder.below(entry.name), depth - 1))
                return closed;
    }
    return std::nullopt;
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
                              unsigned long long fileLimit, CacheWrite write)
{
    const auto megabytes = [](unsigned long long bytes) { return std::to_string(bytes >> 20) + " MB"; };
    const WriteNames names = namesOf(write);
    if (freeBytes < names.room)
        return cannotTakeIn(cacheFolder, write,
                            megabytes(freeBytes) + " free on its disk, " + names.subject + " needs " +
                                megabytes(names.room),
                            "Free some space there, or set POCL_CACHE_DIR to a folder on another disk.");
    // Room elsewhere does not help: the limit holds for every file the process writes.
    if (fileLimit < largestCacheFile)
        return cannotTakeIn(cacheFolder, write,
                            "this process may write files of " + std::to_string(fileLimit >> 10) +
                                " KB at most, " + names.subject + " writes files of up to " +
                                megabytes(largestCacheFile),
                            "Start Corvane with a file-size limit of at least " +
                                megabytes(largestCacheFile) + " (ulimit -f unlimited).");
    return "";
}

std::string kernelCompileRoomShortage(const std::filesystem::path& cacheFolder)
{
    return roomShortage(cacheFolder, CacheWrite::KERNEL_COMPILE);
}

std::string cacheFolderUnfit(const std::filesystem::path& cacheFolder)
{
    const zu::DataFolder folder = cacheFolderMade(cacheFolder);
    if (!folder)
        return writeRefusal(cacheFolder, std::strerror(errno));
    zu::ConfinedWrite probe(folder, writeProbeName, zu::ConfinedWrite::REPLACE);
    const bool writable = bool(probe);
    probe.abandon();
    if (!writable)
        return writeRefusal(cacheFolder, probe.reason());
    const std::string shortage = roomShortage(cacheFolder);
    if (!shortage.empty())
        return shortage;
    // A program whose folder another user's process made fails its build alike.
    if (const std::optional<ClosedFolder> closed = closedFolderBelow(folder, poclFolderDepth))
        return writeRefusal(closed->path, closed->reason);
    return "";
}

ProgramBuildLock::ProgramBuildLock(const std::filesystem::path& cacheFolder, QXE::RunContext* run)
    : folder_(lockFile(cacheFolderMade(cacheFolder), folderLockName, zu::LockKind::EXCLUSIVE, run))
{
}

ProgramBuildLock::ProgramBuildLock(const std::filesystem::path& cacheFolder, const std::string& programKey,
                                   QXE::RunContext* run)
    : keyed_(true)
{
    const zu::DataFolder folder = cacheFolderMade(cacheFolder);
    folder_ = lockFile(folder, folderLockName, zu::LockKind::SHARED, run);
    // A cancel while the program's lock is waited for lets the folder's go with the member.
    if (folder_)
        program_ = lockFile(folder, "corvane-build-" + programKey + ".lock", zu::LockKind::EXCLUSIVE, run);
}

} // namespace cvx::cl
