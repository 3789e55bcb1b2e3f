/*
 * Turns timed keys into a binary tree of interpolation segments and flattens that tree into bytes.
 * Neighbouring keys become leaves in time order, a closing step leaf holds the last value, and the
 * leaves are then joined by halving. Ownership runs down from the root through unique pointers,
 * and the serialiser only reads the tree. Writing the bytes to disk is a separate step.
 */
#include "tools/scenegen/format/TrackWriter.h"

#include "tools/scenegen/format/Bytes.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace scenegen
{

namespace
{

static_assert(sizeof(float) == 4, "32-bit floats");

// Fourteen four-byte values make up the 56 bytes that trackLeafBytes counts; c2 goes before c1.
void putSegment(std::string& out, const TrackSegmentRecord& s)
{
    for (float v : s.a)
        put(out, v);
    put(out, s.kind);
    put(out, s.inverseDuration);
    for (float v : s.b)
        put(out, v);
    put(out, s.c2);
    put(out, s.c1);
    put(out, s.start);
    put(out, s.end);
}

// The step kind: the segment's first value, whatever the time.
constexpr std::int32_t stepKind = 0;

// Joins count leaves from first on by halving the range, so the depth grows with the logarithm of
// the count. Leaves starting at 0, 2 and 5 give a root key of 2 and a right child with key 5; time
// 3 goes right, then left, to the segment from 2 to 5. The count must be at least 1, as zero would
// never reach the end of the recursion.
std::unique_ptr<TrackTree> balancedTree(std::vector<std::unique_ptr<TrackTree>>& leaves, std::size_t first,
                                        std::size_t count)
{
    if (count == 1)
        return std::move(leaves[first]);
    const std::size_t half = count / 2;
    // An inner node sends times at or past its key right: the key is where the right part starts.
    const float key = leaves[first + half]->segment.start;
    // The key has to be read before these calls, because they move the leaves out and leave null
    // pointers in the vector.
    auto left = balancedTree(leaves, first, half);
    auto right = balancedTree(leaves, first + half, count - half);
    return TrackTree::inner(key, std::move(left), std::move(right));
}

} // namespace

std::unique_ptr<TrackTree> keyframeTrack(std::int32_t kind, const std::vector<TrackKey>& keys)
{
    if (keys.empty())
        throw std::invalid_argument("a keyframe track needs a key");
    std::vector<std::unique_ptr<TrackTree>> leaves;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i)
    {
        TrackSegmentRecord s;
        s.kind = kind;
        s.start = keys[i].seconds;
        s.end = keys[i + 1].seconds;
        // Key times must strictly increase, as two equal ones would divide by zero here. Keys at 2
        // and 5 seconds give 1/3.
        s.inverseDuration = 1.0f / (s.end - s.start);
        std::copy(keys[i].value, keys[i].value + 4, s.a);
        std::copy(keys[i + 1].value, keys[i + 1].value + 4, s.b);
        leaves.push_back(TrackTree::leaf(s, s.start));
    }
    // Segments do not stop at their end, so the last value is held by a step.
    TrackSegmentRecord last;
    last.kind = stepKind;
    last.start = keys.back().seconds;
    last.end = last.start;
    std::copy(keys.back().value, keys.back().value + 4, last.a);
    std::copy(keys.back().value, keys.back().value + 4, last.b);
    leaves.push_back(TrackTree::leaf(last, last.start));
    return balancedTree(leaves, 0, leaves.size());
}

std::unique_ptr<TrackTree> constantTrack(const float (&value)[4])
{
    TrackKey key;
    std::copy(value, value + 4, key.value);
    return keyframeTrack(stepKind, {key});
}

std::unique_ptr<TrackTree> TrackTree::leaf(const TrackSegmentRecord& segment, float key)
{
    auto node = std::make_unique<TrackTree>();
    node->key = key;
    node->segment = segment;
    return node;
}

std::unique_ptr<TrackTree> TrackTree::inner(float key, std::unique_ptr<TrackTree> left,
                                            std::unique_ptr<TrackTree> right)
{
    auto node = std::make_unique<TrackTree>();
    node->key = key;
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
}

std::string trackBytes(const TrackTree& root)
{
    std::string out;
    // Pre-order with an explicit stack: right pushed first so the left subtree comes first.
    std::vector<const TrackTree*> pending{&root};
    while (!pending.empty())
    {
        const TrackTree* node = pending.back();
        pending.pop_back();
        put(out, node->key);
        // A missing left child alone marks a leaf, so an inner node needs both children: the right
        // one is dereferenced once popped.
        const bool isLeaf = !node->left;
        put(out, static_cast<std::uint8_t>(isLeaf ? 1 : 0));
        if (isLeaf)
        {
            putSegment(out, node->segment);
            continue;
        }
        pending.push_back(node->right.get());
        pending.push_back(node->left.get());
    }
    return out;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

} // namespace scenegen
