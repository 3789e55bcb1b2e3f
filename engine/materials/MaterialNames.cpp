/*
 * Turns the words of a material file into numeric codes. Material types are found by their
 * position in a list, while slots, shaders and define sets go through tables of name and code
 * pairs searched by lookUp. All searches are linear, take the first exact match and share no
 * changing state.
 */
#include "engine/materials/MaterialNames.h"

#include <iterator>

namespace QXE
{

namespace
{

struct NameCode
{
    const char* name;
    int code;
};

// The position is the code, so "default" is 0, "sky" is 1 and "xray" is 17. Inserting or
// reordering entries changes the codes of those that follow.
constexpr const char* materialTypeNames[] = {"default",
                                             "sky",
                                             "water",
                                             "lightshaft",
                                             "foliage",
                                             "flame",
                                             "fire",
                                             "omilight",
                                             "shadow_caster0",
                                             "shadow_receiver0",
                                             "shadow_caster1",
                                             "shadow_receiver1",
                                             "planar_reflection",
                                             "smoke",
                                             "decal",
                                             "steam",
                                             "glass",
                                             "xray"};

// Several names may share a slot: "color" and "texture0" both give 0, "aux0" and "texture5" both
// give 5. Codes must stay below textureSlotCount to be valid indices into a material's slots.
constexpr NameCode textureSlotNames[] = {
    {"color", 0},      {"texture0", 0}, {"lightmap", 1},  {"texture1", 1}, {"mask", 2},       {"specular", 2},
    {"texture2", 2},   {"normal", 3},   {"texture3", 3},  {"emission", 4}, {"texture4", 4},   {"aux0", 5},
    {"texture5", 5},   {"aux1", 6},     {"texture6", 6},  {"aux2", 7},     {"texture7", 7},   {"aux3", 8},
    {"texture8", 8},   {"aux4", 9},     {"texture9", 9},  {"aux5", 10},    {"texture10", 10}, {"aux6", 11},
    {"texture11", 11}, {"aux7", 12},    {"texture12", 12}};

// The bare word means the first variant, so "shader" equals "shader0".
constexpr NameCode shaderNames[] = {{"shader", 0}, {"shader0", 0}, {"shader1", 1}, {"shader2", 2}};
constexpr NameCode defineNames[] = {{"define", 0}, {"define0", 0}, {"define1", 1}, {"define2", 2}};

// The array size is deduced, so a table can grow without a count to update. The -1 for unknown
// text requires table codes to be non-negative.
template <std::size_t N> int lookUp(const NameCode (&table)[N], const std::string& text)
{
    for (const NameCode& entry : table)
        if (text == entry.name)
            return entry.code;
    return -1;
}

} // namespace

bool materialTypeFromName(const std::string& text, std::int32_t& code)
{
    for (std::size_t i = 0; i < std::size(materialTypeNames); ++i)
        if (text == materialTypeNames[i])
        {
            code = static_cast<std::int32_t>(i);
            return true;
        }
    return false;
}

bool textureSlotFromName(const std::string& text, int& slot)
{
    const int found = lookUp(textureSlotNames, text);
    // Tested before slot is written, which keeps the caller's value intact for an unknown name.
    if (found < 0)
        return false;
    slot = found;
    return true;
}

int shaderIndex(const std::string& text)
{
    return lookUp(shaderNames, text);
}

int defineSetIndex(const std::string& text)
{
    return lookUp(defineNames, text);
}

} // namespace QXE
