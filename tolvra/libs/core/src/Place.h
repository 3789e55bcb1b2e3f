#pragma once

#include "zu/ConfinedOpen.h"

#include <string>

namespace zu::detail
{

// A name below a folder: the folder holding its last step, reached as the confined open reaches
// one (never through a link out of the folder), and that last step.
struct Place
{
    DataFolder parent;
    std::string last;
    explicit operator bool() const { return bool(parent) && !last.empty(); }
};

// Empty for an empty or absolute name, or one with a ".." step.
Place placeOf(const DataFolder& folder, const std::string& name);

} // namespace zu::detail
