#include "src/Leftovers.h"

#include "src/FileChecks.h"
#include "zu/FileLock.h"
#include "zu/Log.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zu::detail
{

namespace
{

// The kernel's bound on pid_max (PID_MAX_LIMIT): every process id lies below it.
constexpr long pidLimit = 4194304;
// Names taken one after another when the last was taken meanwhile.
constexpr int maxAttempts = 100;

// Digits as workingName writes a number: no sign, no leading zero.
bool isNumber(const std::string& text)
{
    return !text.empty() && text.size() <= 9 && text.front() != '0' &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Opened to take its lock, never through a link: exclusive needs the file open for writing, as a
// network home's locks do. Nothing is written.
FileDescriptor openToLock(int folder, const char* name)
{
    return FileDescriptor(openat(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

bool isOwnFile(int descriptor)
{
    struct stat info;
    return fstat(descriptor, &info) == 0 && outcomeOfOwnFile(info) == Confinement::OPENED;
}

// What a sweep learnt of the folder beyond what it removed.
struct SweepNotes
{
    // Entries kept because the file system keeps no locks: no writer can be proved ended there.
    int unprovable = 0;
};

// The entry's lock taken by this sweep, with the name still leading to what holds it: its writer
// has ended, and no other sweep removed it meanwhile.
bool takenFromEndedWriter(int lock, const std::function<bool()>& stillThere, SweepNotes& notes)
{
    if (!isOwnFile(lock))
        return false;
    const LockTry taken = tryLock(lock, LockKind::EXCLUSIVE);
    if (taken.outcome == LockTry::NO_LOCKS)
        ++notes.unprovable;
    return taken && stillThere();
}

// A file a writer made under the working naming, removed once proved a writer's that has ended.
bool removeFileIfEnded(const DataFolder& folder, const std::string& name, SweepNotes& notes)
{
    const int at = folder.descriptor();
    const FileDescriptor file = openToLock(at, name.c_str());
    return file &&
           takenFromEndedWriter(
               file.get(), [&] { return leadsTo(at, name, file.get()); }, notes) &&
           unlinkat(at, name.c_str(), 0) == 0;
}

// A working folder, through its lock file: removed with everything in it once the lock file is
// proved a writer's that has ended, then the lock file. The folder may have gone already (its
// writer ended after the rename that placed it, or after it removed it). The name removed.
std::string removeFolderIfEnded(const DataFolder& folder, const std::string& name,
                                const std::string& lockName, SweepNotes& notes)
{
    const int at = folder.descriptor();
    const FileDescriptor lock = openToLock(at, lockName.c_str());
    if (!lock || !takenFromEndedWriter(
                     lock.get(), [&] { return leadsTo(at, lockName, lock.get()); }, notes))
        return "";
    const std::optional<EntryInfo> made = entryInfo(folder, name);
    const bool there = made && made->kind == EntryKind::FOLDER;
    // The lock file stays while the folder does: the next sweep tries again.
    if ((there && !removeTree(folder, name)) || unlinkat(at, lockName.c_str(), 0) != 0)
        return "";
    return there ? name : lockName;
}

} // namespace

std::string workingName(const std::string& stem, const std::string& end)
{
    static std::atomic<unsigned long> counter{0};
    return "." + stem + "." + std::to_string(getpid()) + "." + std::to_string(++counter) + end;
}

std::string stemOf(const std::string& entry, const std::string& end)
{
    if (entry.size() <= end.size() + 1 || entry.front() != '.' ||
        entry.compare(entry.size() - end.size(), end.size(), end) != 0)
        return "";
    const std::string middle = entry.substr(1, entry.size() - end.size() - 1);
    // Read from the right: the stem may hold dots of its own.
    const std::size_t counterDot = middle.rfind('.');
    const std::size_t processDot = counterDot == std::string::npos || counterDot == 0
                                       ? std::string::npos
                                       : middle.rfind('.', counterDot - 1);
    if (processDot == std::string::npos || processDot == 0)
        return "";
    const std::string process = middle.substr(processDot + 1, counterDot - processDot - 1);
    if (!isNumber(process) || std::stol(process) >= pidLimit || !isNumber(middle.substr(counterDot + 1)))
        return "";
    return middle.substr(0, processDot);
}

Claim claim(int lock, const std::function<bool()>& stillThere)
{
    const LockTry taken = tryLock(lock, LockKind::EXCLUSIVE);
    if (taken.outcome == LockTry::BUSY)
        return Claim::LOST;
    if (!taken)
        return Claim::UNLOCKED;
    return stillThere() ? Claim::HELD : Claim::LOST;
}

WorkingFolder::WorkingFolder(const DataFolder& parent, const std::string& stem, const std::string& end,
                             mode_t permissions)
    : parent_(parent)
{
    if (!parent_ || stem.empty() || stem.find('/') != std::string::npos)
        return;
    const int at = parent_.descriptor();
    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        const std::string candidate = workingName(stem, end);
        const std::string lockName = candidate + workingLockEnd;
        FileDescriptor lock(openat(at, lockName.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
        if (!lock && errno == EEXIST)
            continue;
        if (!lock)
            return;
        if (claim(lock.get(), [&] { return leadsTo(at, lockName, lock.get()); }) == Claim::LOST)
            continue;
        // Made only now, its lock held: no sweep finds it without one. Its parent is not flushed:
        // until its commit renames it, a power cut may take it as a kill leaves it, and the flush
        // after that rename keeps it under its new name.
        if (mkdirat(at, candidate.c_str(), permissions) != 0)
        {
            const int error = errno;
            unlinkat(at, lockName.c_str(), 0);
            if (error == EEXIST)
                continue;
            return;
        }
        DataFolder made = parent_.below(candidate);
        if (!made)
        {
            unlinkat(at, candidate.c_str(), AT_REMOVEDIR);
            unlinkat(at, lockName.c_str(), 0);
            return;
        }
        name_ = candidate;
        lockName_ = lockName;
        folder_ = std::move(made);
        lock_ = std::move(lock);
        return;
    }
}

WorkingFolder::~WorkingFolder()
{
    // Removed while the lock is still held, and only while the name leads to it; the lock file last.
    if (!name_.empty() && leadsTo(parent_.descriptor(), name_, folder_.descriptor()))
        removeTree(parent_, name_);
    if (!lockName_.empty())
        unlinkat(parent_.descriptor(), lockName_.c_str(), 0);
}

void WorkingFolder::placed()
{
    name_.clear();
    // One that stays (a kill, a failing disk) is free once this goes, and the next sweep removes it.
    unlinkat(parent_.descriptor(), lockName_.c_str(), 0);
    lockName_.clear();
    lock_ = FileDescriptor();
}

std::vector<std::string>
removeLeftoversOf(const DataFolder& folder, const std::string& end,
                  const std::function<bool(const std::string& stem, EntryKind kind)>& wanted,
                  std::string* kept, const std::vector<std::string>& lockFiles)
{
    const std::string lockEnd = workingLockEnd;
    std::vector<std::string> removed;
    SweepNotes notes;
    for (const FolderEntry& entry : listFolder(folder))
    {
        if (entry.kind != EntryKind::FILE)
            continue;
        // A lock file whose holder ended holding it goes as a file a writer made does: taken
        // alone, as its last holder would have removed it, so that a holder starting meanwhile
        // finds its name gone and takes it again.
        if (std::find(lockFiles.begin(), lockFiles.end(), entry.name) != lockFiles.end())
        {
            if (removeFileIfEnded(folder, entry.name, notes))
                removed.push_back(folder.path() + entry.name);
            continue;
        }
        const bool isLock =
            entry.name.size() > lockEnd.size() &&
            entry.name.compare(entry.name.size() - lockEnd.size(), lockEnd.size(), lockEnd) == 0;
        const std::string name =
            isLock ? entry.name.substr(0, entry.name.size() - lockEnd.size()) : entry.name;
        const std::string stem = stemOf(name, end);
        if (stem.empty() || !wanted(stem, isLock ? EntryKind::FOLDER : EntryKind::FILE))
            continue;
        const std::string gone = isLock ? removeFolderIfEnded(folder, name, entry.name, notes)
                                 : removeFileIfEnded(folder, entry.name, notes) ? entry.name
                                                                                : "";
        if (!gone.empty())
            removed.push_back(folder.path() + gone);
    }
    const std::string said =
        notes.unprovable == 0
            ? ""
            : "Kept " + std::to_string(notes.unprovable) + " unfinished writes in " + folder.path() +
                  ": its file system keeps no locks, so no writer can be proved to have ended; they stay "
                  "until removed by hand.";
    if (kept)
        *kept = said;
    else if (!said.empty())
        log::dispatch(log::WARN, said);
    return removed;
}

} // namespace zu::detail
