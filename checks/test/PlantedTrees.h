#pragma once

// What the tests of the build's checks share: small trees of files written for a check to read,
// each with one offence planted in it.

#include "zu/testing/Scratch.h"

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

namespace plantedtrees
{

// File name to content.
using Tree = std::map<std::string, std::string>;

struct Planted
{
    const char* name;
    const char* file;
    const char* text;
    // The offence as the check prints it: where, then what.
    const char* offence;
};

// Named in the failure message instead of its bytes.
inline void PrintTo(const Planted& planted, std::ostream* out)
{
    *out << planted.name;
}

// The name of a case of a table of planted offences.
inline std::string caseName(const Planted& planted)
{
    return planted.name;
}

// Writes the tree below root.
inline void writeTree(const std::filesystem::path& root, const Tree& files)
{
    for (const auto& [name, text] : files)
        zutest::writeBytes(root / name, text);
}

// The sound tree with the planted file in place of its own.
inline Tree withPlanted(Tree sound, const Planted& planted)
{
    sound[planted.file] = planted.text;
    return sound;
}

} // namespace plantedtrees
