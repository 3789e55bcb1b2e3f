#pragma once

// Whether a file system keeps locks, for the cases that show a lock held or waited for: a network
// mount without its lock service refuses every lock with ENOLCK, and so does every case run as
// no_locks/ (LockRules.cpp). The program stores and builds there unlocked; those cases skip.

#include <cerrno>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace zutest
{

// What a case that shows a lock held skips with where none is kept.
inline constexpr const char* noLocksKept =
    "the file system keeps no locks here (ENOLCK, as a mount without its lock service)";

// Whether a lock on a file made in folder is had rather than refused with ENOLCK; true where it
// cannot be told (no file can be made there).
inline bool locksKept(const std::filesystem::path& folder)
{
    std::string name = (folder / ".locks-kept-XXXXXX").string();
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0)
        return true;
    unlink(name.c_str());
    const bool kept = flock(descriptor, LOCK_EX | LOCK_NB) == 0 || errno != ENOLCK;
    close(descriptor);
    return kept;
}

} // namespace zutest
