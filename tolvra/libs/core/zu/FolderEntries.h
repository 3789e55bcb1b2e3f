#pragma once

#include "zu/ConfinedOpen.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zu
{

// The names below a folder opened through the file layer: listed, looked at, renamed and removed at
// the descriptor of the folder that holds them, which is reached as the confined open reaches one
// (no absolute name, no ".." step, no link out of the folder), so the last step alone is acted on
// and never followed.

enum class EntryKind
{
    FILE,
    FOLDER,
    LINK,
    OTHER, // a FIFO, device or socket
};

struct FolderEntry
{
    std::string name;
    EntryKind kind;
};

// What stands at a name, the link itself when it is one.
struct EntryInfo
{
    EntryKind kind;
    std::uint64_t size;
    std::uint64_t links;
    timespec modified;
};

// Every name of the folder, "." and ".." left out, in the order the file system gives.
std::vector<FolderEntry> listFolder(const DataFolder& folder);
// Nothing when the name stands for nothing.
std::optional<EntryInfo> entryInfo(const DataFolder& folder, const std::string& name);

// Removes a file (or the link itself, or a FIFO); true when nothing is left there.
bool removeEntry(const DataFolder& folder, const std::string& name, std::string* error = nullptr);
// Removes the folder name with everything below it, links themselves and never what they lead
// to; true when it is gone, also when it never was.
bool removeTree(const DataFolder& folder, const std::string& name, std::string* error = nullptr);
// Renames from over to (whatever stands there is replaced), then flushes the folder so the new
// name is on the disk. False when a step failed, that flush too: the new name is then in place
// but may not survive a power cut, and error says so.
bool renameEntry(const DataFolder& folder, const std::string& from, const std::string& to,
                 std::string* error = nullptr);
// Renames from to to only when nothing stands at to (errno EEXIST otherwise), also on a file
// system or kernel that cannot say so in the rename itself.
bool renameAside(const DataFolder& folder, const std::string& from, const std::string& to,
                 std::string* error = nullptr);

// Renames a file that failed its check or did not parse to name + ".broken" (name + ".<n>.broken"
// when that is taken), never over what stands there and never deleting it: the name it now has,
// or empty when it could not be moved. A folder stays where it is.
std::string setAside(const DataFolder& folder, const std::string& name);

// What the lock file of a working folder (a FolderWrite's before its commit, a ScratchFolder) adds
// to the folder's name: made and locked beside the folder before it, held while the folder is worked
// in, removed after it. A sweep removes a folder of the working naming only through its lock file,
// when that is there and its lock free.
inline constexpr const char* workingLockEnd = ".lock";

namespace detail
{
class WorkingFolder;
}

// A folder of this process's own, made user-only below parent under a name no one else has and
// removed with everything in it when it goes: a place for a library that wants a path to work in.
// Its lock file (workingLockEnd) is held beside it while it lives.
class ScratchFolder
{
public:
    ScratchFolder(const DataFolder& parent, const std::string& stem);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    explicit operator bool() const;
    const DataFolder& folder() const;
    // Its full path, for the library.
    std::string path() const { return folder().path(); }

private:
    std::unique_ptr<detail::WorkingFolder> working_;
};

// Removes the scratch folders of stem that processes which have ended left below parent: each only
// when its lock file is there and its lock free, so that one of a process in another pid namespace
// or on another machine sharing the folder stays while that process lives. The full names of what
// went.
std::vector<std::string> removeLeftoverScratchFolders(const DataFolder& parent, const std::string& stem);

} // namespace zu
