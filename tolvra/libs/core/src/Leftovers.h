#pragma once

#include "zu/ConfinedOpen.h"
#include "zu/FolderEntries.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zu::detail
{

// What a process keeps beside a name while it works (a write's new file or folder, a scratch
// folder) is named ".<stem>.<pid>.<n><end>", unique in the process, and its writer holds an
// exclusive lock on it for as long as it works: a file's on the file itself, a folder's on its
// lock file beside it (the folder's name and workingLockEnd), made and locked before the folder and
// removed after it. The lock, never the id in the name, tells whether the writer has ended: a
// writer in another pid namespace (a container or sandbox sharing the home) or on another machine
// (a network home) holds it as one beside the sweeper does, and the kernel lets it go however the
// writer ends. A kill at any step leaves nothing that a sweep cannot prove a writer's.
std::string workingName(const std::string& stem, const std::string& end);

// The stem of an entry of that naming whose id can be a process's; empty for every other name.
std::string stemOf(const std::string& entry, const std::string& end);

// What a writer's try for the lock of the working entry it has just made came to.
enum class Claim
{
    HELD,     // held, and stillThere said the entry's name still leads to it
    UNLOCKED, // the file system keeps no locks: the work goes on, and what it leaves stays
    LOST,     // a sweep took it first and removes it: the writer takes a new name
};
Claim claim(int lock, const std::function<bool()>& stillThere);

// A working folder: its lock file made below parent and held, then the folder made empty beside it
// under a working name of stem (mkdir with permissions). Removed with everything in it when it
// goes, its lock file after it, unless it was placed under a name of its own.
class WorkingFolder
{
public:
    WorkingFolder(const DataFolder& parent, const std::string& stem, const std::string& end,
                  mode_t permissions);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    explicit operator bool() const { return bool(folder_); }
    const DataFolder& folder() const { return folder_; }
    const DataFolder& parent() const { return parent_; }
    // Its name in parent; empty once placed, or when it could not be made.
    const std::string& name() const { return name_; }
    // It was renamed to a name of its own: it stays when this goes, and its lock file is removed
    // still held, then let go.
    void placed();

private:
    DataFolder parent_;
    std::string name_;
    std::string lockName_;
    DataFolder folder_;
    FileDescriptor lock_;
};

// Removes the entries of folder of the working naming with end whose stem and kind wanted accepts,
// each only when it is provably a writer's that has ended: a file of one name, or a folder's lock
// file (then the folder when it is still there, then the lock file), whose lock the sweep takes,
// the name still leading to it once taken. A folder without its lock file is none of a writer's.
// The lock files named in lockFiles (zu::LockFile's that live while held) go the same way, as a
// file of one name: one whose lock is free was left by a holder that ended holding it. The full
// names (the folder's path and the entry's name) of what went: a folder's, or its lock file's when
// the folder had gone already. Where the file system keeps no locks no writer can be proved ended
// and every entry stays: kept then says so in a line for the log, once for the folder (empty when
// nothing was kept so); without kept, the module's log says it.
std::vector<std::string>
removeLeftoversOf(const DataFolder& folder, const std::string& end,
                  const std::function<bool(const std::string& stem, EntryKind kind)>& wanted,
                  std::string* kept = nullptr, const std::vector<std::string>& lockFiles = {});

} // namespace zu::detail
