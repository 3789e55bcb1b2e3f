#pragma once

#include "sysinfo/KeyList.h"

#include <string>

namespace sysinfo
{

// Key texts of the machine description. Keys are compared by text, never by address.
namespace keys
{
#define SYSINFO_DEFINE_PATH(name, text) inline const std::string name = text;
#define SYSINFO_DEFINE_SEGMENT(parent, name, text) inline const std::string parent##_##name = text;
#define SYSINFO_DEFINE_ITEM(group, name, text) inline const std::string group##_ITEM_##name = text;
#define SYSINFO_DEFINE_API_NAME(parent, name, parentText)                                                    \
    inline const std::string parent##_##name = parentText "/" #name;

SYSINFO_KEY_LIST(SYSINFO_DEFINE_PATH, SYSINFO_DEFINE_SEGMENT, SYSINFO_DEFINE_ITEM, SYSINFO_DEFINE_API_NAME)

#undef SYSINFO_DEFINE_PATH
#undef SYSINFO_DEFINE_SEGMENT
#undef SYSINFO_DEFINE_ITEM
#undef SYSINFO_DEFINE_API_NAME
} // namespace keys

// Words for a count of 1 to 20 items; index = count - 1.
inline const std::string countWords[20] = {"single",   "dual",      "triple",   "quad",      "penta",
                                           "hexa",     "hepta",     "octa",     "nona",      "deca",
                                           "hendeca",  "dodeca",    "trideca",  "tetradeca", "pentadeca",
                                           "hexadeca", "heptadeca", "octadeca", "enneadeca", "icosa"};

} // namespace sysinfo
