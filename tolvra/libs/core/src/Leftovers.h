#pragma once

#include "zu/ConfinedOpen.h"
#include "zu/FolderEntries.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace zu::detail
{

// What a process keeps beside a name while it works (a write's new file or folder, a scratch
// folder) is named ".<stem>.<pid>.<n><end>": unique in the process, and the process's id tells
// whether its owner is still there. Whatever a killed process left is found by that name alone.
std::string workingName(const std::string& stem, const std::string& end);

// The process that made entry under that naming, with the stem in stem; 0 when entry is none.
pid_t ownerOf(const std::string& entry, const std::string& end, std::string& stem);

// Removes the entries of folder named so whose owner is gone and which wanted accepts (by stem and
// kind): a file or link itself, a folder with everything in it. How many went.
int removeLeftoversOf(const DataFolder& folder, const std::string& end,
                      const std::function<bool(const std::string& stem, EntryKind kind)>& wanted);

} // namespace zu::detail
