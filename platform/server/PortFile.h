#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corvane::server
{

// Writes one "name=port" line per listener. The file appears complete or not at
// all (written beside and renamed), so a process waiting for it never reads half.
void writePortFile(const std::string& path, const std::vector<std::pair<std::string, int>>& ports);

} // namespace corvane::server
