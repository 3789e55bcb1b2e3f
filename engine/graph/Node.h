#pragma once

#include "engine/graph/AnimationContext.h"
#include "engine/graph/AnimationTrack.h"
#include "engine/graph/Object.h"
#include "engine/graph/TrackNode.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector3D.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QXE
{

// A scene-graph node: rest and world matrices, tracks and children. Each node owns its children,
// which keep a plain pointer back to it: a node made with a parent joins its children at once (so
// it is made with new, as the scene hooks make theirs), one made without joins a parent by
// adopt. A node made with an actor is filed in its lists.
class Node : public Object
{
public:
    // actor: an Actor (filed with it) or a room (only remembered).
    Node(const std::string& nodeName, std::int32_t nodeType, Node* parentNode, Object* owningActor);
    // Deletes the tracks, leaves the actor's lists, then deletes the children, first to last.
    ~Node() override;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Makes the node the last of the children, which own it from then on.
    template <typename T> T* adopt(std::unique_ptr<T> child)
    {
        T* adopted = child.get();
        adopted->parent = this;
        children.push_back(std::move(child));
        return adopted;
    }
    // Takes the child out of the children and hands it to the caller, without a parent; null
    // when it is no child of this node.
    [[nodiscard]] std::unique_ptr<Node> removeChild(Node* child);
    // This node or the first of its subtree in pre-order with exactly that name.
    Node* findByName(const std::string& wanted);
    // Appends the node and its subtree in pre-order when their type matches.
    static void collectByType(std::vector<Node*>& list, Node* node, std::int32_t wantedType);
    // Keyframe scale varying in x and z between 1 - amount and 1.
    void createRandomScaleTrack(std::int32_t keyCount, std::int32_t stepMs, float amount);
    // Poses the subtree at context.timeMs into worldMatrix, or previousWorldMatrix.
    void animate(bool previous, AnimationContext& context);
    void appendWorldMatrix(std::vector<float>& out) const;

    std::int32_t phase = 0;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    Matrix4x4 inverseBindMatrix;
    Matrix4x4 localMatrix;
    Matrix4x4 worldMatrix;
    Matrix4x4 previousWorldMatrix;
    Vector3D scale{1.0f, 1.0f, 1.0f};
    bool visible = true;
    float alpha = 0.0f;
    std::unique_ptr<AnimationTrack> randomScaleTrack;
    std::unique_ptr<TrackNode> positionTrack;
    std::unique_ptr<TrackNode> orientationTrack;
    std::unique_ptr<TrackNode> visibilityTrack;
    std::unique_ptr<TrackNode> alphaTrack;
    Object* actor = nullptr;

private:
    // The children last to first onto a stack, so they come off in order.
    void pushChildrenReversed(std::vector<Node*>& pending) const;
    Matrix4x4 localTransform(std::int32_t timeMs);
    bool ownVisibility(bool parentVisible, std::int32_t timeMs);
};

} // namespace QXE
