#pragma once

#include "zu/ConfinedOpen.h"
#include "zu/UserFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zu::detail
{

// What an open of one name of a folder with O_NOFOLLOW failed on: a link at the name, something
// that is no regular file (a socket or FIFO with O_NONBLOCK, a folder), or nothing that opens.
inline Confinement outcomeOfOpenError(int error)
{
    return error == ELOOP                      ? Confinement::LINKED_NAME
           : error == ENXIO || error == EISDIR ? Confinement::NOT_REGULAR_FILE
                                               : Confinement::MISSING;
}

// A file changed in place, locked or swept must be a regular file with one name: a second name
// may be a file of any folder of the file system, one the user keeps elsewhere.
inline Confinement outcomeOfOwnFile(const struct stat& info)
{
    if (!S_ISREG(info.st_mode))
        return Confinement::NOT_REGULAR_FILE;
    return info.st_nlink > 1 ? Confinement::LINKED_NAME : Confinement::OPENED;
}

inline bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

inline FileIdentity identityOf(const struct stat& info)
{
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modified = info.st_mtim;
    identity.owner = static_cast<std::uint32_t>(info.st_uid);
    return identity;
}

// Whether name of the folder still leads to the open file (the name itself, never a link's
// target).
inline bool leadsTo(int folder, const std::string& name, int descriptor)
{
    struct stat atName;
    struct stat opened;
    return fstatat(folder, name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstat(descriptor, &opened) == 0 && sameFile(atName, opened);
}

// Flushes what the system holds of the file or folder to the disk; errno says why not. EINVAL: a
// file system that keeps nothing to flush.
inline bool flushed(int descriptor)
{
    return fsync(descriptor) == 0 || errno == EINVAL;
}

// Said of a file or name whose rename went well but whose folder's flush then failed.
inline constexpr const char* notDurable = "; it is in place but may not survive a power cut";

} // namespace zu::detail
