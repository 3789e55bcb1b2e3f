#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scenegen
{

// One interpolation segment, field for field as a track leaf stores it.
struct TrackSegmentRecord
{
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::int32_t kind = 0;
    float inverseDuration = 0.0f;
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float c2 = 0.0f;
    float c1 = 0.0f;
    float start = 0.0f;
    float end = 0.0f;
};

// A track tree to write: a leaf holds a segment, an inner node two subtrees split at its key.
struct TrackTree
{
    static std::unique_ptr<TrackTree> leaf(const TrackSegmentRecord& segment, float key = 0.0f);
    static std::unique_ptr<TrackTree> inner(float key, std::unique_ptr<TrackTree> left,
                                            std::unique_ptr<TrackTree> right);

    float key = 0.0f;
    std::unique_ptr<TrackTree> left;
    std::unique_ptr<TrackTree> right;
    TrackSegmentRecord segment;
};

// A value of a track at a time in seconds; the components the segment kind reads.
struct TrackKey
{
    float seconds = 0.0f;
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// A balanced tree that interpolates the keys (in time order) with segments of the kind and
// holds the last value from the last key on; before the first key it gives the first value.
std::unique_ptr<TrackTree> keyframeTrack(std::int32_t kind, const std::vector<TrackKey>& keys);
// One value at every time.
std::unique_ptr<TrackTree> constantTrack(const float (&value)[4]);

// Byte size of one serialised inner node and of one leaf with its segment.
constexpr std::size_t trackNodeBytes = 5;
constexpr std::size_t trackLeafBytes = 5 + 56;

// The pre-order serialisation of the tree, little-endian.
std::string trackBytes(const TrackTree& root);
// Writes the bytes to the path; throws std::runtime_error when it cannot.
void writeFile(const std::string& path, const std::string& bytes);

} // namespace scenegen
