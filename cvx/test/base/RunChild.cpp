// One run of the self test in a process of its own (TestBaseCLTest.cpp), for a case whose process
// must be set apart: runs the test as the host does, with the raw_config given as its first
// argument, and prints the result list. The options after it set the process apart first:
//   --file-limit BYTES  the largest file the process may write (a write past it fails instead of
//                       ending the process)
//   --read-only-cache   POCL_CACHE_DIR read-only for this process alone: bound read-only onto
//                       itself in a mount namespace of its own (in a user namespace of its own
//                       when not root)
//   --cache-disk MB     POCL_CACHE_DIR on a disk of its own of that size for this process alone:
//                       a file system in memory mounted there in a mount namespace of its own
//   --user UID          runs as that user and group, once the rest is set
// Exit status 0 when a result list was written; 77, with a line saying why on standard output,
// when this machine does not let the process be set apart so.
#include "cvx/test/base/selftest/SelfTest.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <iostream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

constexpr int notPermittedHere = 77;

[[noreturn]] void cannot(const std::string& what)
{
    std::cout << "cannot " << what << ": " << std::strerror(errno) << "\n" << std::flush;
    std::exit(notPermittedHere);
}

bool writeProcFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path);
    file << text << std::flush;
    return bool(file);
}

// Root makes a mount namespace; anyone else first a user namespace in which it is root.
void mountNamespace()
{
    if (geteuid() == 0)
    {
        if (unshare(CLONE_NEWNS) != 0)
            cannot("make a mount namespace");
        return;
    }
    const std::string user = std::to_string(geteuid());
    const std::string group = std::to_string(getegid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        cannot("make a user and mount namespace");
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + user + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + group + " 1"))
        cannot("map this user into its namespace");
}

// The cache folder, in mounts of this process's own: nothing mounted on it reaches the machine's.
const char* cacheFolderInOwnMounts()
{
    const char* folder = std::getenv("POCL_CACHE_DIR");
    if (!folder)
    {
        errno = EINVAL;
        cannot("find POCL_CACHE_DIR");
    }
    mountNamespace();
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        cannot("keep the mounts to this process");
    return folder;
}

void readOnlyCache()
{
    const char* folder = cacheFolderInOwnMounts();
    if (mount(folder, folder, nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, folder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        cannot(std::string("mount ") + folder + " read-only");
}

void cacheDisk(const char* megabytes)
{
    const char* folder = cacheFolderInOwnMounts();
    const std::string size = std::string("size=") + megabytes + "m";
    if (mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0)
        cannot(std::string("mount a disk of ") + megabytes + " MB at " + folder);
}

void runAs(uid_t user)
{
    if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)
        cannot("run as user " + std::to_string(user));
}

void limitFiles(rlim_t bytes)
{
    const rlimit files{bytes, bytes};
    std::signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &files) != 0)
        cannot("limit the file size");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* fileLimit = nullptr;
    bool readOnly = false;
    const char* disk = nullptr;
    const char* user = nullptr;
    for (int i = 2; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--read-only-cache")
            readOnly = true;
        else if (i + 1 < argc && option == "--file-limit")
            fileLimit = argv[++i];
        else if (i + 1 < argc && option == "--user")
            user = argv[++i];
        else if (i + 1 < argc && option == "--cache-disk")
            disk = argv[++i];
        else
            return 2;
    }
    if (fileLimit)
        limitFiles(std::strtoull(fileLimit, nullptr, 10));
    if (readOnly)
        readOnlyCache();
    if (disk)
        cacheDisk(disk);
    if (user)
        runAs(static_cast<uid_t>(std::strtoul(user, nullptr, 10)));

    SelfTest test;
    test.setConfig(selfTestConfig(argv[1]));
    if (test.init())
        test.run();
    std::cout << test.result() << std::flush;
    return test.result().empty() ? 1 : 0;
}
