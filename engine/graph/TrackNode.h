#pragma once

#include "engine/graph/TrackSegment.h"

#include <memory>

namespace QXE
{

// One node of a track's binary search tree over time. A leaf has no left child and holds a
// segment; an inner node has both children and splits at its key.
struct TrackNode
{
    TrackNode() = default;
    // Frees the subtree without recursion, so no tree depth can exhaust the stack.
    ~TrackNode();
    TrackNode(const TrackNode&) = delete;
    TrackNode& operator=(const TrackNode&) = delete;

    bool isLeaf() const { return !left; }

    float key = 0.0f;
    std::unique_ptr<TrackNode> left;
    std::unique_ptr<TrackNode> right;
    std::unique_ptr<TrackSegment> segment;
};

} // namespace QXE
