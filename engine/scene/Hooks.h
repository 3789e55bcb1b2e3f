#pragma once

#include "engine/emitters/AnimatedEmitter.h"
#include "engine/graph/Actor.h"
#include "engine/graph/Light.h"
#include "engine/graph/Node.h"
#include "engine/materials/Material.h"

#include <cstdint>
#include <string>

// The objects a scene load creates through the program that loads it. The engine declares
// them; one library beside the engine (engine/hooks) defines them for every program.
namespace QXE
{

// The engine owns every result.
Material* createMaterial(const char* name);
Light* createLight(const std::string& name, Node* parent, Actor* actor);
AnimatedEmitter* createAnimatedEmitter(const std::string& name, std::int32_t type, Node* parent,
                                       Actor* actor);

} // namespace QXE
