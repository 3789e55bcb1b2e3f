#include "engine/scene/Hooks.h"

// Plain engine objects: the program needs no subclass of its own. Lights and emitters attach
// themselves to their parent, which deletes them.
namespace QXE
{

Material* createMaterial(const char* name)
{
    return new Material(name);
}

Light* createLight(const std::string& name, Node* parent, Actor* actor)
{
    return new Light(name, parent, actor);
}

AnimatedEmitter* createAnimatedEmitter(const std::string& name, std::int32_t type, Node* parent, Actor* actor)
{
    return new AnimatedEmitter(name, type, parent, actor);
}

} // namespace QXE
