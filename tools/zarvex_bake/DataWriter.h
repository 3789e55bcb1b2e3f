#pragma once

#include "tools/zarvex_bake/KdTree.h"
#include "tools/zarvex_bake/Procedural.h"

#include <string>

// Writes a whole folder of the path tracer's 25 data files.
namespace zarvex
{

struct DataFolderContents
{
    // Every triangle in world space: the static ones first, then the dynamic ones in the bridge's
    // numbering at their starting pose.
    TriangleSoup triangles;
    size_t staticCount = 0;
    // The dynamic triangles in object space, the mesh update's source.
    TriangleSoup dynamicSource;
    KdOptions kdOptions;
};

// The triangle streams, the dynamic sources, the generated materials, atlases and sky, and the
// KD-tree over the static triangles. Throws std::runtime_error naming a file it cannot write.
void writeDataFolder(const std::string& folder, const DataFolderContents& contents);

} // namespace zarvex
