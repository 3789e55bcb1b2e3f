#pragma once

#include <cstdint>
#include <vector>

namespace QXE
{

constexpr int vertexCacheScoreCount = 32;

// Fixed-point scores, 1.0 = 7281: by position in the simulated cache and by the number of
// triangles still waiting for a vertex. Process-wide and rebuilt the same by every run.
extern std::uint16_t cachePositionScores[vertexCacheScoreCount];
extern std::uint16_t valenceScores[vertexCacheScoreCount];
void initVertexCacheScores();

// The triangles in an order that reuses recently used vertices (corners keep their order), or
// false when a vertex is used by more than 255 corners or an index reaches vertexCount.
bool orderTrianglesForVertexCache(const std::vector<std::int32_t>& indices, int triangleCount,
                                  int vertexCount, std::vector<std::int32_t>& ordered);

} // namespace QXE
