#pragma once

// The open check's allow-list (cmake/data-opens.txt): the ways each function of a file may use,
// one line each, "<file> <function> : <ways>".

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace checks
{

// A line the check prints.
struct Offence
{
    std::string place; // "path:line"
    std::string text;
};

struct Allowance
{
    std::set<std::string> ways;
    std::string place; // "allow-list:line"
    // Some use of the function took it.
    bool used = false;
};

// File, then function.
using AllowList = std::map<std::string, std::map<std::string, Allowance>>;

// False when the file cannot be read; a line that is no allowance, or names a way not among known,
// is an offence.
bool readAllowList(const std::filesystem::path& path, const std::set<std::string>& known, AllowList& allowed,
                   std::vector<Offence>& offences);

} // namespace checks
