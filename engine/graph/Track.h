#pragma once

#include "engine/files/File.h"
#include "engine/graph/TrackNode.h"

#include <memory>

namespace QXE
{

// Deeper nesting than this is no balanced tree of any real track: such a file is refused.
constexpr int maxTrackDepth = 1000;

// Reads one pre-order tree from the file's position into the slot. A file that ends before
// its tree is complete, or nests past maxTrackDepth, leaves the slot empty and is logged. A
// stop request leaves the slots not read yet empty.
void loadTrack(std::unique_ptr<TrackNode>& slot, File& file);

// Writes the value at (time - startTime) seconds into the components the segment kind defines
// and returns the segment parameter (-1 for a signalled step).
float evaluateTrack(float* output, const TrackNode* root, float time, float startTime);

// Quaternion interpolation without normalisation; output may not alias a or b.
void slerp(const float* a, const float* b, float t, float* output);

// A copy of the tree that shares nothing with it; null for null.
std::unique_ptr<TrackNode> copyTrack(const TrackNode* root);

// Frees the node's segment and both subtrees; the node itself stays with its owner.
void destroyTrack(TrackNode* node);

} // namespace QXE
