#pragma once

#include "engine/math/Vector3D.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QXE
{

// A 4x4 plane quadric: the error of a point is v Q v with v = (x, y, z, 1).
struct Quadric
{
    float q[4][4] = {};
};

struct LodEdge;

struct LodVertex
{
    bool removed = false;
    bool border = false;
    Quadric quadric;
    // Not owned.
    std::vector<LodEdge*> edges;
};

struct LodTriangle
{
    bool removed = false;
    std::int32_t corners[3] = {0, 0, 0};
    Quadric quadric;
};

struct LodEdge
{
    bool removed = false;
    std::int32_t cornerA = 0;
    std::int32_t cornerB = 0;
    std::int32_t useCount = 1;
    std::int32_t removedCorner = 0;
    std::int32_t keptCorner = 0;
    float cost = 0.0f;
    std::int32_t heapPosition = -1;
};

// Edge-collapse simplification over plane quadrics: an edge collapses one of its vertices onto
// the other, so no new positions are made. Works on copies; the geometry is not changed.
class LodSimplifier
{
public:
    LodSimplifier(int indexCount, const std::uint16_t* indices, int vertexCount, const float* positions);

    bool empty() const { return heap.empty(); }
    float cheapestCost() const { return heap.front()->cost; }
    void collapseCheapestEdge();
    void removeDegenerateTriangles();
    void writeIndices(std::vector<std::uint16_t>& out) const;

private:
    void normalizePositions();
    void addTriangleQuadrics();
    void addEdge(std::int32_t a, std::int32_t b);
    LodEdge* findEdge(std::int32_t a, std::int32_t b) const;
    void computeCost(LodEdge& e);
    float error(const Quadric& q, std::int32_t vertex) const;
    void buildHeap();
    void moveUp(LodEdge* e);
    void moveDown(LodEdge* e);
    void swapInHeap(std::size_t i, std::size_t j);

    std::vector<LodEdge*> heap;
    std::vector<std::uint16_t> corners;
    std::vector<Vector3D> positions;
    std::vector<LodVertex> vertices;
    std::vector<std::unique_ptr<LodEdge>> edges;
    std::vector<LodTriangle> triangles;
    // The corners each vertex currently has, so a collapse renames only its own.
    std::vector<std::vector<std::int32_t>> cornersOf;
};

} // namespace QXE
