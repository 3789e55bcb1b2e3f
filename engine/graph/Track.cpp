/*
 * Loads, evaluates, copies and frees animation tracks stored as binary trees over time. Loading
 * reads the tree in pre-order; evaluation walks from the root to one leaf and interpolates in that
 * leaf's segment. Loading recurses up to a fixed depth, while copying and freeing keep their own
 * stacks. The freeing code also serves the node destructor, so every owner of a tree releases it
 * the same way.
 */
#include "engine/graph/Track.h"

#include "engine/files/OS.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace QXE
{

namespace
{

// Below this (1 - cos) the angle is too small for a stable sine ratio.
constexpr double slerpLinearThreshold = 0.0015;

// The two failures differ in what survives: a broken tree is dropped whole, a stopped one keeps
// the part already read.
enum class LoadOutcome
{
    COMPLETE,
    STOPPED,
    BROKEN
};

// T may be an array, so a segment's four floats are read as one item.
template <typename T> bool readOne(File& file, T& value)
{
    return file.read(&value, sizeof value, 1) == 1;
}

bool readSegment(File& file, TrackSegment& s)
{
    // This is the order in the file, not in the struct; c2 comes before c1. Changing it would
    // misread every track.
    return readOne(file, s.a) && readOne(file, s.kind) && readOne(file, s.inverseDuration) &&
           readOne(file, s.b) && readOne(file, s.c2) && readOne(file, s.c1) && readOne(file, s.start) &&
           readOne(file, s.end);
}

// Bounded recursion: depth never passes maxTrackDepth, so a hostile file cannot exhaust the
// stack.
LoadOutcome loadNode(std::unique_ptr<TrackNode>& slot, File& file, int depth)
{
    // Tested before the node is made, so a stop leaves this slot empty.
    if (!running())
        return LoadOutcome::STOPPED;
    if (depth > maxTrackDepth)
        return LoadOutcome::BROKEN;
    slot = std::make_unique<TrackNode>();
    TrackNode& node = *slot;
    std::uint8_t leafFlag = 0;
    // Each node starts with 5 bytes, a float key and a one-byte flag; a nonzero flag means a
    // segment follows instead of two subtrees.
    if (!readOne(file, node.key) || !readOne(file, leafFlag))
        return LoadOutcome::BROKEN;
    if (leafFlag != 0)
    {
        node.segment = std::make_unique<TrackSegment>();
        return readSegment(file, *node.segment) ? LoadOutcome::COMPLETE : LoadOutcome::BROKEN;
    }
    // The right subtree starts where the left one ends, so it can be read only after a complete
    // left one.
    const LoadOutcome left = loadNode(node.left, file, depth + 1);
    if (left != LoadOutcome::COMPLETE)
        return left;
    return loadNode(node.right, file, depth + 1);
}

} // namespace

TrackNode::~TrackNode()
{
    destroyTrack(this);
}

void loadTrack(std::unique_ptr<TrackNode>& slot, File& file)
{
    // The root counts as level 1, so 1000 levels load and a node on level 1001 fails.
    if (loadNode(slot, file, 1) == LoadOutcome::BROKEN)
    {
        slot.reset();
        note("track %s is cut short or nests deeper than %d levels; not loaded", file.name.c_str(),
             maxTrackDepth);
    }
}

float evaluateTrack(float* output, const TrackNode* root, float time, float startTime)
{
    // A time equal to a key goes right: with key 2.0, 2.0 takes the right child and 1.9 the left.
    const float r = time - startTime;
    const TrackNode* node = root;
    // A tree cut short by a stop request is never evaluated; an empty slot gives nothing.
    while (node && node->left)
        node = r >= node->key ? node->right.get() : node->left.get();
    // The output is left untouched here, so callers preset it.
    if (!node || !node->segment)
        return 0.0f;
    const TrackSegment& s = *node->segment;
    // With start 2 and inverse duration 0.5, time 3 gives 0.5 and time 1 gives 0. Only the lower
    // end is held: time 5 gives 1.5.
    const float t = (std::max(r, s.start) - s.start) * s.inverseDuration;
    const float d = 1.0f - t;
    switch (s.kind)
    {
    case STEP:
        std::copy(s.a, s.a + 4, output);
        return t;
    case STEP_SIGNALLED:
        std::copy(s.a, s.a + 4, output);
        return -1.0f;
    case SCALAR_LINEAR:
        output[0] = d * s.a[0] + t * s.b[0];
        return t;
    case VECTOR_LINEAR:
    // The Bezier over x is not used: kind 5 gives the linear value, as kind 3 does.
    case BEZIER:
        // The fourth component keeps what the caller put there.
        for (int i = 0; i < 3; ++i)
            output[i] = d * s.a[i] + t * s.b[i];
        return t;
    case ROTATION:
        slerp(s.a, s.b, t, output);
        return t;
    default:
        return t;
    }
}

void slerp(const float* a, const float* b, float t, float* output)
{
    float from[4] = {a[0], a[1], a[2], a[3]};
    float c = from[0] * b[0] + from[1] * b[1] + from[2] * b[2] + from[3] * b[3];
    // A quaternion and its negative are the same rotation. Flipping one when the dot product is
    // negative takes the shorter way round: -0.8 becomes 0.8.
    if (c < 0.0f)
    {
        for (float& v : from)
            v = -v;
        c = -c;
    }
    float wa = 1.0f - t;
    float wb = t;
    const float oneMinusC = 1.0f - c;
    // Nearly equal rotations keep the linear weights, since the sine would be close to 0. This
    // also keeps acos away from a product rounded above 1.
    if (static_cast<double>(oneMinusC) > slerpLinearThreshold)
    {
        const float theta = std::acos(c);
        const float sinTheta = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / sinTheta;
        wb = std::sin(t * theta) / sinTheta;
    }
    for (int i = 0; i < 4; ++i)
        output[i] = wa * from[i] + wb * b[i];
}

std::unique_ptr<TrackNode> copyTrack(const TrackNode* root)
{
    if (!root)
        return nullptr;
    auto copy = std::make_unique<TrackNode>();
    // Each pair is a source node and its already allocated copy. The copies are owned by the new
    // tree, so the plain pointers stay valid while the stack grows.
    std::vector<std::pair<const TrackNode*, TrackNode*>> pending{{root, copy.get()}};
    while (!pending.empty())
    {
        const auto [from, to] = pending.back();
        pending.pop_back();
        to->key = from->key;
        if (from->segment)
            to->segment = std::make_unique<TrackSegment>(*from->segment);
        for (auto [source, target] :
             {std::pair{from->left.get(), &to->left}, std::pair{from->right.get(), &to->right}})
            if (source)
            {
                *target = std::make_unique<TrackNode>();
                pending.emplace_back(source, target->get());
            }
    }
    return copy;
}

void destroyTrack(TrackNode* node)
{
    if (!node)
        return;
    node->segment.reset();
    // Detached subtrees are emptied one by one, so freeing never recurses.
    std::vector<std::unique_ptr<TrackNode>> pending;
    if (node->left)
        pending.push_back(std::move(node->left));
    if (node->right)
        pending.push_back(std::move(node->right));
    while (!pending.empty())
    {
        // Both children move to the stack before this node is freed at the end of the pass, so its
        // destructor finds no subtree to descend into.
        std::unique_ptr<TrackNode> current = std::move(pending.back());
        pending.pop_back();
        if (current->left)
            pending.push_back(std::move(current->left));
        if (current->right)
            pending.push_back(std::move(current->right));
    }
}

} // namespace QXE
