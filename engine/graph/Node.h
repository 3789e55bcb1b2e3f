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

// A scene-graph node: rest and world matrices, tracks and children. A node made with a parent
// joins its children and is deleted with it; a node made with an actor is filed in its lists.
class Node : public Object
{
public:
    // actor: an Actor (filed with it) or a room (only remembered).
    Node(const std::string& nodeName, std::int32_t nodeType, Node* parentNode, Object* owningActor);
    // Deletes the tracks, leaves the actor's lists, then deletes every child.
    ~Node() override;

    // Drops every entry of the child; the child is not deleted.
    void removeChild(Node* child);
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
    // Owned: each child is deleted with this node.
    std::vector<Node*> children;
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
    Matrix4x4 localTransform(std::int32_t timeMs);
    bool ownVisibility(bool parentVisible, std::int32_t timeMs);
};

} // namespace QXE
