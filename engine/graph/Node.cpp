/*
 * Builds, searches, poses and tears down the scene-node tree. A node enters its parent's children
 * and its actor's lists while it is constructed, and leaves the lists again when destroyed. Posing
 * walks from a node down: each node computes a local matrix from its rest pose or tracks,
 * multiplies it with the parent's world matrix and passes the result on through the shared
 * context. Visibility travels the same way, so a hidden node hides its whole subtree. Searches use
 * an explicit stack, whereas posing recurses once per tree level.
 */
#include "engine/graph/Node.h"

#include "engine/graph/Actor.h"
#include "engine/graph/Light.h"
#include "engine/graph/Track.h"
#include "engine/math/ClassicRandom.h"
#include "engine/math/Quaternion.h"
#include "engine/math/RandomSequence.h"

#include <algorithm>

namespace QXE
{

namespace
{

// Share of evaluations in which a flickering light is dark.
constexpr float flickerDarkShare = 0.25f;
// A visibility track shows its node only above this value.
constexpr float visibleThreshold = 0.9f;
constexpr float phaseRange = 200.0f;

// The engine-wide sequence that only flickering lights advance. Posing trees that reach such a
// light from two threads at once is the caller's to prevent.
RandomSequence flickerSequence;

// Track sampling of the node steps: preset (0, 0, 0, 1), time in seconds, no offset.
void sample(float* value, const TrackNode* track, std::int32_t timeMs)
{
    // The presets matter because evaluateTrack writes only the components its segment kind
    // defines, and nothing at all for an empty tree or an unknown kind.
    value[0] = value[1] = value[2] = 0.0f;
    value[3] = 1.0f;
    evaluateTrack(value, track, static_cast<float>(timeMs / 1000.0), 0.0f);
}

// The owner may also be a room, which keeps no node lists here; the type code decides before the
// cast. Null for a room or no owner.
Actor* filingActor(Object* owner)
{
    return owner && owner->type == ACTOR ? static_cast<Actor*>(owner) : nullptr;
}

} // namespace

Node::Node(const std::string& nodeName, std::int32_t nodeType, Node* parentNode, Object* owningActor)
    : Object(nodeType, nodeName), actor(owningActor)
{
    // Takes one draw per node, so the order in which nodes are made decides their phases. A draw
    // of half the maximum gives 100; fractions are cut off.
    phase = static_cast<std::int32_t>(static_cast<float>(classicRandom()) /
                                      static_cast<float>(classicRandomMax) * phaseRange);
    if (parentNode)
    {
        // The parent owns the node from this line on, so it must come from new and must not be
        // deleted by anyone else.
        parentNode->children.emplace_back(this);
        parent = parentNode;
    }
    // A derived class's part is not constructed yet when the actor receives this pointer; only the
    // Node part may be used.
    if (Actor* a = filingActor(actor))
        a->addNode(this);
}

Node::~Node()
{
    positionTrack.reset();
    orientationTrack.reset();
    randomScaleTrack.reset();
    visibilityTrack.reset();
    alphaTrack.reset();
    // Removes this node alone; each child does the same in its own destructor. The owner's type is
    // read here, so the owner must still be alive.
    if (Actor* a = filingActor(actor))
        a->removeNode(this);
    // Each child leaves the list before it goes, so none sees a sibling half destroyed.
    while (!children.empty())
        removeChild(children.front().get()).reset();
}

std::unique_ptr<Node> Node::removeChild(Node* child)
{
    const auto entry = std::find_if(children.begin(), children.end(),
                                    [child](const std::unique_ptr<Node>& c) { return c.get() == child; });
    if (entry == children.end())
        return nullptr;
    // Ownership moves out before the erase, which would otherwise delete the child.
    std::unique_ptr<Node> removed = std::move(*entry);
    children.erase(entry);
    removed->parent = nullptr;
    return removed;
}

void Node::pushChildrenReversed(std::vector<Node*>& pending) const
{
    // Children A, B, C are pushed as C, B, A, so A comes off first and its subtree is finished
    // before B is reached.
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        pending.push_back(child->get());
}

Node* Node::findByName(const std::string& wanted)
{
    // An explicit stack keeps the pre-order without recursing through deep trees.
    std::vector<Node*> pending{this};
    while (!pending.empty())
    {
        Node* node = pending.back();
        pending.pop_back();
        if (node->name == wanted)
            return node;
        node->pushChildrenReversed(pending);
    }
    return nullptr;
}

void Node::collectByType(std::vector<Node*>& list, Node* node, std::int32_t wantedType)
{
    // The start node is dereferenced as soon as it comes off the stack, so it must not be null.
    // Matches are added behind what the list already holds.
    std::vector<Node*> pending{node};
    while (!pending.empty())
    {
        Node* current = pending.back();
        pending.pop_back();
        if (current->type == wantedType)
            list.push_back(current);
        current->pushChildrenReversed(pending);
    }
}

void Node::createRandomScaleTrack(std::int32_t keyCount, std::int32_t stepMs, float amount)
{
    // An existing track is kept, so a second call changes nothing.
    if (randomScaleTrack || keyCount <= 0)
        return;
    auto sequence = std::make_unique<KeyframeSequence>();
    sequence->components = 3;
    sequence->keyCount = keyCount;
    sequence->timesMs = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(keyCount));
    sequence->values = std::make_unique<float[]>(3 * static_cast<std::size_t>(keyCount));
    // Each track starts its own counter at 0, so every node gets the same sequence.
    RandomSequence random;
    for (std::int32_t i = 0; i < keyCount; ++i)
    {
        // With amount 0.2, a draw of 0.5 gives 0.8 + 0.1 = 0.9. The same factor goes to x and z,
        // so the node stays evenly scaled in that plane while y keeps 1.
        const float b = (1.0f - amount) + random.next() * amount;
        sequence->timesMs[i] = i * stepMs;
        float* v = sequence->values.get() + 3 * static_cast<std::size_t>(i);
        v[0] = b;
        v[1] = 1.0f;
        v[2] = b;
    }
    randomScaleTrack = std::make_unique<AnimationTrack>();
    randomScaleTrack->kind = AnimationTrack::KEYFRAME_VECTOR;
    randomScaleTrack->sequence = std::move(sequence);
}

Matrix4x4 Node::localTransform(std::int32_t timeMs)
{
    Matrix4x4 local = localMatrix;
    // The fixed scale stands unless the random track has a state for this time.
    float factors[3] = {scale.x, scale.y, scale.z};
    if (randomScaleTrack && randomScaleTrack->timeState(timeMs) != -1)
        randomScaleTrack->evaluate(factors, timeMs);
    QXE::scale(local, Vector3D(factors[0], factors[1], factors[2]));

    // A pose needs both tracks and then replaces the scaled rest matrix entirely.
    if (!positionTrack || !orientationTrack)
        return local;
    float position[4];
    float orientation[4];
    sample(position, positionTrack.get(), timeMs);
    sample(orientation, orientationTrack.get(), timeMs);
    Matrix4x4 pose;
    pose(3, 0) = position[0];
    pose(3, 1) = position[1];
    pose(3, 2) = position[2];
    float angle = 0.0f;
    Vector3D axis;
    // The track keeps the quaternion's fourth component last, but the constructor takes it first.
    toAxisAngle(Quaternion(orientation[3], orientation[0], orientation[1], orientation[2]), angle, axis);
    // The angle is negated to suit the direction in which rotate turns; both signs belong
    // together.
    rotate(pose, -angle, axis, false);
    return pose;
}

// A visibility track decides first, then a flickering light, then the parent. The first two ignore
// the parent, which is why animate checks it again.
bool Node::ownVisibility(bool parentVisible, std::int32_t timeMs)
{
    if (visibilityTrack)
    {
        float value[4];
        sample(value, visibilityTrack.get(), timeMs);
        return value[0] > visibleThreshold;
    }
    const Light* light = type == LIGHT ? dynamic_cast<const Light*>(this) : nullptr;
    // Each call draws once, for previous and current poses alike and even below a hidden parent.
    // Draws below 0.25 are dark.
    if (light && light->flicker)
        return flickerSequence.next() >= flickerDarkShare;
    return parentVisible;
}

// The caller sets the time, parent matrix and visibility in the context beforehand. Only the
// matrix depends on previous: visible and alpha are overwritten by either kind of call, so the
// last one counts.
void Node::animate(bool previous, AnimationContext& context)
{
    const Matrix4x4 local = localTransform(context.timeMs);
    visible = ownVisibility(context.visible, context.timeMs);
    if (alphaTrack)
    {
        float value[4];
        sample(value, alphaTrack.get(), context.timeMs);
        alpha = value[0];
    }

    // Children overwrite the context, so both values are kept and put back at the end; otherwise
    // the next sibling would hang below this node.
    const Matrix4x4 savedParentWorld = context.parentWorld;
    const bool savedVisible = context.visible;
    // A hidden parent overrules the node's own track or flicker. The subtree is still posed.
    if (!context.visible)
        visible = false;
    Matrix4x4& world = previous ? previousWorldMatrix : worldMatrix;
    // Local comes before parent: the translation lies in row 3, so swapping the factors would
    // place children wrongly.
    multiply(world, local, context.parentWorld);

    context.parentWorld = world;
    context.visible = visible;
    for (const std::unique_ptr<Node>& child : children)
        child->animate(previous, context);
    context.parentWorld = savedParentWorld;
    context.visible = savedVisible;
}

void Node::appendWorldMatrix(std::vector<float>& out) const
{
    out.insert(out.end(), worldMatrix.m, worldMatrix.m + 16);
}

} // namespace QXE
