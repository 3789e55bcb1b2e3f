#pragma once

#include "engine/math/Matrix4x4.h"

#include <cstdint>

namespace QXE
{

// What a node hands down to its children while a tree is posed; restored on the way up.
struct AnimationContext
{
    Matrix4x4 parentWorld;
    std::int32_t timeMs = 0;
    bool visible = true;
};

} // namespace QXE
