/*
 * Files an actor's nodes into mesh, light and emitter lists by node type. Adding and removing
 * share one lookup, so both reach the same list, and removing a node only drops its pointer.
 */
#include "engine/Actor.h"

#include <algorithm>

namespace QXE
{

Actor::Actor(const std::string& actorName) : Object(ACTOR, actorName) {}

Actor::~Actor()
{
    shaderTrack.reset();
    root.reset();
}

std::vector<Node*>* Actor::listFor(const Node* node)
{
    switch (node->type)
    {
    case MESH_NODE:
        return &meshes;
    case LIGHT:
        return &lights;
    case EMITTER_FIRST_SCENE:
    case EMITTER:
        return &emitters;
    default:
        return nullptr;
    }
}

void Actor::addNode(Node* node)
{
    if (std::vector<Node*>* list = listFor(node))
        list->push_back(node);
}

void Actor::removeNode(Node* node)
{
    std::vector<Node*>* list = listFor(node);
    if (!list)
        return;
    // Erases the first match only: a node added twice stays listed once.
    const auto found = std::find(list->begin(), list->end(), node);
    if (found != list->end())
        list->erase(found);
}

} // namespace QXE
