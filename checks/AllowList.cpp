/*
 * Turns the allow-list into a map from file to function to allowed ways. A malformed line or an
 * unknown way becomes an offence and reading goes on, so one run reports them all.
 */
#include "checks/AllowList.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace checks
{

bool readAllowList(const fs::path& path, const std::set<std::string>& known, AllowList& allowed,
                   std::vector<Offence>& offences)
{
    std::ifstream in(path);
    if (!in)
        return false;
    int number = 0;
    for (std::string line; std::getline(in, line);)
    {
        ++number;
        const std::string place = path.string() + ":" + std::to_string(number);
        const std::string text = line.substr(0, line.find('#'));
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // The blanks belong to the separator, so the "::" of "File::open" does not split the line.
        const size_t colon = text.find(" : ");
        std::istringstream names(text.substr(0, colon));
        std::string file;
        std::string function;
        std::string extra;
        names >> file >> function >> extra;
        // Has to come before colon + 3 is used: without a separator that sum would wrap round to
        // 2.
        if (colon == std::string::npos || function.empty() || !extra.empty())
        {
            offences.push_back({place, "not \"<file> <function> : <ways of opening>\""});
            continue;
        }
        // A second line for the same function adds its ways to the earlier ones and replaces the
        // place.
        Allowance& allowance = allowed[file][function];
        allowance.place = place;
        std::istringstream ways(text.substr(colon + 3));
        for (std::string way; ways >> way;)
        {
            if (!known.count(way))
                offences.push_back({place, "no way of opening is called " + way});
            allowance.ways.insert(way);
        }
    }
    return true;
}

} // namespace checks
