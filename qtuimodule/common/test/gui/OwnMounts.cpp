/*
 * Gives a process private mounts and builds awkward storage in them: full, read-only or bound
 * folders. Results travel as strings, empty for success and otherwise a reason, so callers test
 * empty(). inOwnMounts clones a child whose entry, runMounted, calls enterOwnMounts, then prepare,
 * then work, and reports back through a MountedWork on the waiting caller's stack. The mount
 * helpers act on whatever mount namespace the process is in, so they belong after enterOwnMounts.
 */
#include "qtuimodule/common/test/gui/OwnMounts.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace guitest
{

namespace
{

std::string failure(const std::string& what)
{
    // Reads errno as it stands, so call it directly after the failing call, before anything else
    // can set errno.
    return "cannot " + what + ": " + std::strerror(errno);
}

bool writeProcFile(const char* path, const std::string& text)
{
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // The text goes out in one write, since the kernel takes an id map in a single write; a short
    // write counts as failure.
    const bool written = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(descriptor);
    return written;
}

// Writes until the file system refuses a byte; the errno of that refusal.
int writeUntilRefused(int descriptor, std::size_t piece)
{
    // A partial write counts as progress: the loop goes on and the next write brings the refusal.
    const std::string bytes(piece, 'f');
    while (::write(descriptor, bytes.data(), bytes.size()) > 0)
    {
    }
    return errno;
}

std::string pathOf(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The work of inOwnMounts and what came of setting its mounts apart.
struct MountedWork
{
    // Pointers to the caller's functions, not copies: they stay valid because the caller is held
    // until the child has ended.
    const std::function<std::string()>* prepare;
    const std::function<void()>* work;
    std::string apart;
};

// Returns 0 even when the mounts failed, as the reason is in apart; any other exit status or a
// signal thus means the work broke off.
int runMounted(void* argument)
{
    auto* mounted = static_cast<MountedWork*>(argument);
    mounted->apart = enterOwnMounts();
    if (mounted->apart.empty())
        mounted->apart = (*mounted->prepare)();
    if (!mounted->apart.empty())
        return 0;
    (*mounted->work)();
    return 0;
}

} // namespace

std::string enterOwnMounts()
{
    if (geteuid() == 0)
    {
        if (unshare(CLONE_NEWNS) != 0)
            return failure("make a mount namespace");
    }
    else
    {
        // Read before unshare: until the maps are written, the new user namespace reports an
        // overflow id instead of the real one.
        const std::string user = std::to_string(geteuid());
        const std::string group = std::to_string(getegid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return failure("make a user and mount namespace");
        // setgroups must be denied first, or the kernel refuses gid_map from an unprivileged
        // process. "1000 1000 1" maps id 1000 inside to 1000 outside, for a length of one id.
        if (!writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", user + " " + user + " 1") ||
            !writeProcFile("/proc/self/gid_map", group + " " + group + " 1"))
            return failure("map this user into its namespace");
    }
    // A copied mount can still share propagation with its original; without making the whole tree
    // private, later mounts could show up outside.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failure("keep the mounts to this process");
    return std::string();
}

std::string mountSmallFileSystem(const QString& folder, qint64 bytes)
{
    if (!QDir().mkpath(folder))
        return "cannot make " + pathOf(folder);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("corvane-test", pathOf(folder).c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return failure("mount a file system at " + pathOf(folder));
    return std::string();
}

std::string fillFileSystem(const QString& folder)
{
    // O_EXCL makes a second fill of the same folder fail here instead of reusing the old filler.
    const int filler =
        ::open(pathOf(folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (filler < 0)
        return failure("make the filler");
    // Large pieces first, then single bytes into what the last piece left.
    const int large = writeUntilRefused(filler, 64 * 1024);
    const int single = writeUntilRefused(filler, 1);
    ::close(filler);
    // Any refusal other than a full disk, such as a file size limit, is reported instead of
    // passing as full.
    if (large != ENOSPC || single != ENOSPC)
        return "the filler ended on " + std::string(std::strerror(large)) + ", " + std::strerror(single);
    const int probe =
        ::open(pathOf(folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (probe < 0)
        return failure("make the probe");
    // errno is compared before close and unlink, which could overwrite it.
    const bool refused = ::write(probe, "p", 1) < 0 && errno == ENOSPC;
    ::close(probe);
    ::unlink(pathOf(folder + "/probe").c_str());
    return refused ? std::string() : "a new file still takes a byte";
}

QString failingKernelFile()
{
    glob_t found{};
    QString failing;
    if (glob("/sys/devices/*/power/autosuspend_delay_ms", 0, nullptr, &found) == 0)
    {
        // Stops at the first file whose one-byte read gives EIO; files that cannot be opened are
        // passed over.
        for (std::size_t i = 0; i < found.gl_pathc && failing.isEmpty(); ++i)
        {
            const int descriptor = ::open(found.gl_pathv[i], O_RDONLY | O_CLOEXEC);
            char byte = 0;
            if (descriptor >= 0 && ::pread(descriptor, &byte, 1, 0) < 0 && errno == EIO)
                failing = QFile::decodeName(found.gl_pathv[i]);
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }
    globfree(&found);
    return failing;
}

std::string bindFolder(const QString& from, const QString& to)
{
    // MS_BIND without MS_REC brings the one mount along, not those mounted below from.
    if (mount(pathOf(from).c_str(), pathOf(to).c_str(), nullptr, MS_BIND, nullptr) != 0)
        return failure("mount " + pathOf(from) + " at " + pathOf(to));
    return std::string();
}

std::string bindReadOnly(const QString& folder)
{
    const std::string path = pathOf(folder);
    // A mount of a user namespace keeps the flags its first mount locked: they are asked again.
    struct statvfs info;
    if (statvfs(path.c_str(), &info) != 0)
        return failure("look at " + path);
    // On a nosuid,nodev mount, kept becomes MS_NOSUID | MS_NODEV; a remount that dropped a locked
    // flag would be refused.
    unsigned long kept = 0;
    for (const auto& [shown, flag] :
         {std::pair{ST_NOSUID, MS_NOSUID}, std::pair{ST_NODEV, MS_NODEV}, std::pair{ST_NOEXEC, MS_NOEXEC},
          std::pair{ST_NOATIME, MS_NOATIME}, std::pair{ST_NODIRATIME, MS_NODIRATIME},
          std::pair{ST_RELATIME, MS_RELATIME}})
        if (info.f_flag & shown)
            kept |= flag;
    if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return failure("mount " + path + " at itself");
    // A second call is needed because the first bind ignores MS_RDONLY. With MS_BIND the remount
    // changes this mount alone, not the file system under it.
    if (mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | kept, nullptr) != 0)
        return failure("make " + path + " read-only");
    return std::string();
}

std::string inOwnMounts(const std::function<std::string()>& prepare, const std::function<void()>& work)
{
    // As withFileSizeLimit's child: on a stack of its own, in place of the calling thread, which the
    // kernel holds until the child ends (CLONE_VFORK). Its folder data is its own, so that it can
    // have mounts of its own.
    constexpr std::size_t kStackBytes = 8 * 1024 * 1024;
    void* stack =
        mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return failure("map a stack for the child");
    MountedWork mounted{&prepare, &work, std::string()};
    // The stack grows down, so the child gets its upper end. CLONE_VM lets it write mounted.apart
    // for the caller, and SIGCHLD lets waitpid collect it.
    const pid_t child = clone(runMounted, static_cast<char*>(stack) + kStackBytes,
                              CLONE_VM | CLONE_FILES | CLONE_VFORK | SIGCHLD, &mounted);
    // Taken before waitpid and munmap, which could change the errno of a failed clone.
    const std::string started = child > 0 ? std::string() : failure("start the child");
    int status = 0;
    const bool ended =
        child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    munmap(stack, kStackBytes);
    if (!started.empty())
        return started;
    EXPECT_TRUE(ended) << "the work in mounts of its own ended with status " << status;
    return mounted.apart;
}

} // namespace guitest
