#include "tools/scenegen/format/TrackWriter.h"

#include "tools/scenegen/format/Bytes.h"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace scenegen
{

namespace
{

static_assert(sizeof(float) == 4, "32-bit floats");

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

} // namespace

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
