#include "src/Leftovers.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace zu::detail
{

namespace
{

bool allDigits(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool isRunning(pid_t process)
{
    return process == getpid() || kill(process, 0) == 0 || errno == EPERM;
}

} // namespace

std::string workingName(const std::string& stem, const std::string& end)
{
    static std::atomic<unsigned long> counter{0};
    return "." + stem + "." + std::to_string(getpid()) + "." + std::to_string(++counter) + end;
}

pid_t ownerOf(const std::string& entry, const std::string& end, std::string& stem)
{
    if (entry.size() <= end.size() + 1 || entry.front() != '.' ||
        entry.compare(entry.size() - end.size(), end.size(), end) != 0)
        return 0;
    const std::string middle = entry.substr(1, entry.size() - end.size() - 1);
    // Read from the right: the stem may hold dots of its own.
    const std::size_t counterDot = middle.rfind('.');
    const std::size_t processDot = counterDot == std::string::npos || counterDot == 0
                                       ? std::string::npos
                                       : middle.rfind('.', counterDot - 1);
    if (processDot == std::string::npos || processDot == 0)
        return 0;
    const std::string process = middle.substr(processDot + 1, counterDot - processDot - 1);
    // No process id has ten digits.
    if (process.size() > 9 || !allDigits(process) || !allDigits(middle.substr(counterDot + 1)))
        return 0;
    stem = middle.substr(0, processDot);
    return static_cast<pid_t>(std::stol(process));
}

int removeLeftoversOf(const DataFolder& folder, const std::string& end,
                      const std::function<bool(const std::string& stem, EntryKind kind)>& wanted)
{
    int removed = 0;
    for (const FolderEntry& entry : listFolder(folder))
    {
        std::string stem;
        const pid_t owner = ownerOf(entry.name, end, stem);
        if (owner <= 0 || !wanted(stem, entry.kind) || isRunning(owner))
            continue;
        if (entry.kind == EntryKind::FOLDER ? removeTree(folder, entry.name)
                                            : removeEntry(folder, entry.name))
            ++removed;
    }
    return removed;
}

} // namespace zu::detail
