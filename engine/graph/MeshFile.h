#pragma once

#include "engine/files/File.h"
#include "engine/graph/Actor.h"
#include "engine/graph/Mesh3.h"

#include <string>

namespace QXE
{

class SceneHandler;

// The most influences a vertex record may hold, and the longest joint name it may carry.
constexpr std::uint32_t maxInfluences = 4;
constexpr std::uint32_t maxJointNameLength = 511;

// Reads one mesh file into an empty geometry, checking every count against the bytes the file
// holds before it allocates or copies. False, with the fault, when the file does not add up;
// the geometry is then to be dropped.
bool readMeshFile(SceneHandler& handler, Mesh3& geometry, Actor* actor, File& file, std::string& fault);

} // namespace QXE
