/*
 * Files an actor's nodes by type in lists that do not own them, while the tree under root and
 * looseNodes hold the nodes themselves. The lists have to outlive the nodes, since a deleted node
 * is taken out of its list. Bounds are computed from the nodes' world matrices, so the tree must
 * be posed first. Soot emitters are added below the emitters already in the tree.
 */
#include "engine/graph/Actor.h"

#include "engine/files/File.h"
#include "engine/graph/Track.h"
#include "engine/scene/Hooks.h"
#include "engine/scene/ScenePath.h"

#include <algorithm>
#include <deque>

namespace QXE
{

Actor::Actor(const std::string& actorName) : Object(ACTOR, actorName) {}

Actor::~Actor()
{
    // The lists are declared after root and looseNodes, so default destruction would end them
    // first, while dying nodes still have to be removed from them.
    shaderTrack.reset();
    root.reset();
    looseNodes.clear();
}

std::vector<Node*>* Actor::listFor(const Node* node)
{
    // Types without a list give null, which makes addNode and removeNode do nothing for them.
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

std::unique_ptr<Node> Actor::releaseLooseNode(Node* node)
{
    for (auto it = looseNodes.begin(); it != looseNodes.end(); ++it)
        if (it->get() == node)
        {
            // Moved out before the erase, which would otherwise delete the node. The type lists
            // keep naming it.
            std::unique_ptr<Node> released = std::move(*it);
            looseNodes.erase(it);
            return released;
        }
    return nullptr;
}

void Actor::removeNode(Node* node)
{
    std::vector<Node*>* list = listFor(node);
    if (!list)
        return;
    const auto found = std::find(list->begin(), list->end(), node);
    if (found != list->end())
        list->erase(found);
}

namespace
{

bool has(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

} // namespace

void Actor::computeBounds()
{
    if (!root)
        return;
    bounds = BoundingBox();
    const bool everyNode = has(name, "track");
    const bool anyKind = has(name, "cave") || has(name, "decal");
    bool included = false;
    // Level by level from the root.
    std::deque<const Node*> pending{root.get()};
    while (!pending.empty())
    {
        const Node* node = pending.front();
        pending.pop_front();
        for (const std::unique_ptr<Node>& child : node->children)
            pending.push_back(child.get());
        // Elements 12 to 14 are the translation, so a node counts as a point, whatever the size of
        // its mesh.
        const Vector3D p(node->worldMatrix.m[12], node->worldMatrix.m[13], node->worldMatrix.m[14]);
        const bool moving = node->type != MESH_NODE || node->positionTrack || node->randomScaleTrack ||
                            has(node->name, "BB") || anyKind;
        // Unless the actor's name contains "track", a node must both lie more than 1 unit from the
        // origin and count as moving. A mesh node at distance 5 with no tracks, no "BB" in its
        // name and no "cave" or "decal" in the actor's is skipped.
        if (!everyNode && !(dot(p, p) > 1.0f && moving))
            continue;
        BoundingBox point;
        point.minimum = point.maximum = p;
        merge(bounds, point);
        included = true;
    }
    if (!included)
        return;
    Vector3D& lo = bounds.minimum;
    Vector3D& hi = bounds.maximum;
    const auto grow = [](float& minimum, float& maximum, float margin, float factor)
    {
        // The margin is added to the half size before scaling: 2 to 4 with margin 0.1 and factor
        // 1.2 becomes 1.68 to 4.32. A single point thus still gets a box of some size.
        const float h = (maximum - minimum) * 0.5f;
        const float c = minimum + h;
        const float g = (h + margin) * factor;
        minimum = c - g;
        maximum = c + g;
    };
    grow(lo.x, hi.x, boundsMargin.x, boundsScale.x);
    grow(lo.y, hi.y, boundsMargin.y, boundsScale.y);
    grow(lo.z, hi.z, boundsMargin.z, boundsScale.z);
}

void Actor::attachSootEmitters(const RunFolder& place, const std::string& dataPath)
{
    if (!root)
        return;
    // Collected before anything is created, because the soot emitters have the same type and the
    // walk could otherwise meet them.
    std::vector<Node*> smoky;
    Node::collectByType(smoky, root.get(), EMITTER);
    for (Node* node : smoky)
    {
        AnimatedEmitter* soot = createAnimatedEmitter("soot", EMITTER, node, this);
        setSootEmitterDefaults(*soot);
        const auto* source = dynamic_cast<const AnimatedEmitter*>(node);
        // The soot emitter already exists here, so skipping leaves it with its defaults and no
        // rate track.
        if (!source || !source->rateTrack || !staysInFolder(source->rateTrackName))
            continue;
        // A missing soot track leaves the soot emitter without one, unreported.
        std::unique_ptr<AssetFile> file =
            openSceneFile(place, dataPath + "animations/" + source->rateTrackName);
        if (!file)
            continue;
        std::unique_ptr<TrackNode> track;
        loadTrack(track, *file);
        soot->setRateTrack(std::move(track));
    }
}

} // namespace QXE
