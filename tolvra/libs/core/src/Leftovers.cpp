#include "src/Leftovers.h"

#include "src/FileChecks.h"
#include "zu/FileLock.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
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

// The entry's lock taken by this sweep, with the name still leading to what holds it: its writer
// has ended, and no other sweep removed it meanwhile.
bool takenFromEndedWriter(int lock, const std::function<bool()>& stillThere)
{
    return isOwnFile(lock) && tryLock(lock, LockKind::EXCLUSIVE) && stillThere();
}

// Removes one entry once it is proved a writer's that has ended.
bool removeIfEnded(const DataFolder& folder, const std::string& name, EntryKind kind)
{
    const int at = folder.descriptor();
    if (kind == EntryKind::FILE)
    {
        const FileDescriptor file = openToLock(at, name.c_str());
        return file && takenFromEndedWriter(file.get(), [&] { return leadsTo(at, name, file.get()); }) &&
               unlinkat(at, name.c_str(), 0) == 0;
    }
    if (kind != EntryKind::FOLDER)
        return false;
    const FileDescriptor inside(
        openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!inside)
        return false;
    // A folder without the lock file is none of the program's: the user's, or a writer's that has
    // not made it yet.
    const FileDescriptor lock = openToLock(inside.get(), workingLockName);
    return lock &&
           takenFromEndedWriter(lock.get(),
                                [&] {
                                    return leadsTo(at, name, inside.get()) &&
                                           leadsTo(inside.get(), workingLockName, lock.get());
                                }) &&
           removeTree(folder, name);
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
        // Its parent is not flushed: until its commit renames it, a power cut may take it, as it
        // takes what a kill leaves; the flush after that rename keeps it under its new name.
        if (mkdirat(at, candidate.c_str(), permissions) != 0)
        {
            if (errno == EEXIST)
                continue;
            return;
        }
        DataFolder made = parent_.below(candidate);
        FileDescriptor lock(made ? openat(made.descriptor(), workingLockName,
                                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600)
                                 : -1);
        if (!lock)
        {
            // Still empty when nothing else came in meanwhile.
            unlinkat(at, candidate.c_str(), AT_REMOVEDIR);
            return;
        }
        const Claim claimed = claim(lock.get(),
                                    [&]
                                    {
                                        return leadsTo(at, candidate, made.descriptor()) &&
                                               leadsTo(made.descriptor(), workingLockName, lock.get());
                                    });
        if (claimed == Claim::LOST)
            continue;
        name_ = candidate;
        folder_ = std::move(made);
        lock_ = std::move(lock);
        return;
    }
}

WorkingFolder::~WorkingFolder()
{
    // Removed while its lock is still held, and only while the name leads to it.
    if (!name_.empty() && leadsTo(parent_.descriptor(), name_, folder_.descriptor()))
        removeTree(parent_, name_);
}

void WorkingFolder::placed()
{
    name_.clear();
    // One that stays (a kill, a failing disk) is free once this goes, and the next sweep of the
    // folder removes it.
    unlinkat(folder_.descriptor(), workingLockName, 0);
    lock_ = FileDescriptor();
}

std::vector<std::string>
removeLeftoversOf(const DataFolder& folder, const std::string& end,
                  const std::function<bool(const std::string& stem, EntryKind kind)>& wanted)
{
    std::vector<std::string> removed;
    for (const FolderEntry& entry : listFolder(folder))
    {
        const std::string stem = stemOf(entry.name, end);
        const bool strayLock = entry.name == workingLockName && entry.kind == EntryKind::FILE;
        if ((strayLock || (!stem.empty() && wanted(stem, entry.kind))) &&
            removeIfEnded(folder, entry.name, entry.kind))
            removed.push_back(folder.path() + entry.name);
    }
    return removed;
}

} // namespace zu::detail
