#pragma once

#include "zu/ConfinedOpen.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace zu
{

// A file of the user's own (the settings) at a name the user may have made a link, as dotfile
// managers keep configuration in a folder of their own and link it into place. Qt's own settings,
// git and ssh follow such a link, and so does this: to a regular file that the user owns, or root
// (whose a home a system manages may be), which is read there and replaced whole in its own folder
// (ConfinedWrite REPLACE at the folder and name found, of only the file read: ReplaceOnly with its
// FileIdentity), the link kept. A link to anything else
// (another user's file, a FIFO, a folder, nothing, a chain that ends in one of those) is refused:
// never followed, never replaced. So is another user's file (of any kind) at the name itself: the
// user's file is the user's or root's, wherever it stands. Links on the way to the target's folder
// are the user's and followed; the target itself is opened without following another.

// Which file stands at a name: the same one while all of these are.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    timespec modified{};
    std::uint32_t owner = 0;

    bool operator==(const FileIdentity& other) const;
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// What stands at name below folder, a link itself rather than what it leads to; nothing when
// nothing does.
std::optional<FileIdentity> identityAt(const DataFolder& folder, const std::string& name);

// Where a user's file stands.
struct UserFile
{
    enum Outcome
    {
        AT_ITS_NAME, // no link at the name: whatever of the user's or root's stands there (or nothing)
        LINKED,      // a link, or a chain of them, to a regular file of the user's or root's
        REFUSED,     // a link to anything else, or another user's file at the name: reason says what
    };

    Outcome outcome = AT_ITS_NAME;
    // The folder the file stands in and its name there: the name's own, or the link's target.
    DataFolder folder;
    std::string name;
    // The target as messages name it, by the folder's path as the kernel resolves it; for a
    // refused link, where it leads as far as it could be followed.
    std::string shownTarget;
    // Why it is refused ("it is a link to a FIFO", "it is a file of another user").
    std::string reason;
};

// Follows a link at name below folder (its folders are reached as the confined open reaches them)
// to what it leads to, looking at each step without opening the file; refuses another user's file
// at the name.
UserFile findUserFile(const DataFolder& folder, const std::string& name);

// Opens the file found for reading, without following a link at its name and never blocking on a
// FIFO. What the open finds is judged as the look judged it, whatever was put there since: for a
// file a link led to, anything but a regular file of the user's or root's (another user's file, a
// FIFO, a link, nothing) refuses the link; where the look found no link, a link at the name now is
// refused too, and so is another user's file, also one the user may not open. file then becomes
// REFUSED with its reason, as findUserFile refuses, and nothing opens (MISSING), as for what was
// refused at the look. A file of the user's at its own name that is no regular file is
// NOT_REGULAR_FILE. identity is what stood there: the opened file, or what was refused.
ConfinedFile openUserFile(UserFile& file, std::optional<FileIdentity>* identity = nullptr);

} // namespace zu
