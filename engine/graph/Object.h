#pragma once

#include <cstdint>
#include <string>

namespace QXE
{

// The type code every object of a loaded scene carries.
enum ObjectType : std::int32_t
{
    MESH_NODE = 0,
    ACTOR = 1,
    LIGHT = 2,
    MATERIAL = 3,
    PLAIN_NODE = 4,
    // Emitters made while the scene with id 1 loads, and all others (soot emitters included).
    EMITTER_FIRST_SCENE = 5,
    EMITTER = 6,
    KEYFRAME_SEQUENCE = 7,
    ANIMATION_TRACK = 8,
    ROOM = 9
};

class Object
{
public:
    Object(std::int32_t objectType, const std::string& objectName) : type(objectType), name(objectName) {}
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::int32_t type;
    std::string name;
};

} // namespace QXE
