/*
 * Simplifies a triangle list by repeatedly merging the two ends of the cheapest edge. The
 * constructor rescales copied positions, sums plane quadrics per vertex, finds the shared edges
 * and borders, and puts the costed edges in a min-heap. The caller then collapses edges while the
 * cost suits it, calls removeDegenerateTriangles and reads the result with writeIndices. Edges and
 * triangles store corners, which are slots in the index list, so giving a corner another vertex
 * updates both at once.
 */
#include "engine/graph/LodSimplifier.h"

#include "engine/math/PointBounds.h"

#include <algorithm>
#include <cmath>

namespace QXE
{

namespace
{

// Positions are scaled so the model's largest extent is this, making costs relative to it.
constexpr float normalizedExtent = 100.0f;
// Costs this small count as free, so such edges leave the heap first.
constexpr double snapBelow = 0.05;

// Clears small negative rounding results as well: 0.03 and -0.03 become 0, while 0.06 stays.
float snap(float c)
{
    return std::fabs(static_cast<double>(c)) < snapBelow ? 0.0f : c;
}

void add(Quadric& into, const Quadric& other)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            into.q[r][c] += other.q[r][c];
}

} // namespace

// Expects three floats per vertex in source and each index below vertexCount.
LodSimplifier::LodSimplifier(int indexCount, const std::uint16_t* indices, int vertexCount,
                             const float* source)
    : corners(indices, indices + std::max(indexCount, 0)),
      vertices(static_cast<std::size_t>(std::max(vertexCount, 0))), cornersOf(vertices.size())
{
    for (std::size_t v = 0; v < vertices.size(); ++v)
        positions.emplace_back(source[3 * v], source[3 * v + 1], source[3 * v + 2]);
    for (std::size_t c = 0; c < corners.size(); ++c)
        cornersOf[corners[c]].push_back(static_cast<std::int32_t>(c));
    // The order matters: quadrics need scaled positions, borders need the use counts of the whole
    // mesh, and costs need both quadrics and borders.
    normalizePositions();
    addTriangleQuadrics();
    for (std::size_t t = 0; t < triangles.size(); ++t)
    {
        const auto c = static_cast<std::int32_t>(3 * t);
        addEdge(c, c + 1);
        addEdge(c + 1, c + 2);
        addEdge(c, c + 2);
    }
    // An edge used by a single triangle lies on an open rim, so both its ends are marked as
    // border.
    for (const auto& e : edges)
        if (e->useCount == 1)
        {
            vertices[corners[static_cast<std::size_t>(e->cornerA)]].border = true;
            vertices[corners[static_cast<std::size_t>(e->cornerB)]].border = true;
        }
    for (const auto& e : edges)
        computeCost(*e);
    buildHeap();
}

void LodSimplifier::normalizePositions()
{
    const PointBounds b = computePointBounds(positions);
    const float largest = std::max({b.size.x, b.size.y, b.size.z});
    // Scales about the box centre. With an extent of 20 and centre 10, s is 5 and a coordinate of
    // 20 becomes 10 * -4 + 20 * 5 = 60. The extent must be above zero, which buildLod checks
    // beforehand.
    const float s = normalizedExtent / largest;
    for (Vector3D& p : positions)
        p.set(b.center.x * (1.0f - s) + p.x * s, b.center.y * (1.0f - s) + p.y * s,
              b.center.z * (1.0f - s) + p.z * s);
}

void LodSimplifier::addTriangleQuadrics()
{
    for (std::size_t t = 0; 3 * t + 2 < corners.size(); ++t)
    {
        LodTriangle tri;
        for (int i = 0; i < 3; ++i)
            tri.corners[i] = static_cast<std::int32_t>(3 * t) + i;
        const Vector3D& p0 = positions[corners[3 * t]];
        const Vector3D& p1 = positions[corners[3 * t + 1]];
        const Vector3D& p2 = positions[corners[3 * t + 2]];
        Vector3D n = cross(p0 - p2, p1 - p2);
        n.normalize();
        // The plane as unit normal and offset; its outer product gives the squared distance of a
        // point. For the plane z = 2 this is (0, 0, 1, -2), and a point at z = 5 has error 9.
        const float q[4] = {n.x, n.y, n.z, -dot(p2, n)};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                tri.quadric.q[r][c] = q[r] * q[c];
        for (int i = 0; i < 3; ++i)
            add(vertices[corners[3 * t + static_cast<std::size_t>(i)]].quadric, tri.quadric);
        triangles.push_back(tri);
    }
}

LodEdge* LodSimplifier::findEdge(std::int32_t a, std::int32_t b) const
{
    // Compares vertices, not corner numbers, because neighbouring triangles reach the same vertex
    // through different corners.
    const std::uint16_t va = corners[static_cast<std::size_t>(a)];
    const std::uint16_t vb = corners[static_cast<std::size_t>(b)];
    for (std::uint16_t owner : {va, vb})
        for (LodEdge* e : vertices[owner].edges)
        {
            const std::uint16_t ea = corners[static_cast<std::size_t>(e->cornerA)];
            const std::uint16_t eb = corners[static_cast<std::size_t>(e->cornerB)];
            if (!e->removed && ((ea == va && eb == vb) || (ea == vb && eb == va)))
                return e;
        }
    return nullptr;
}

void LodSimplifier::addEdge(std::int32_t a, std::int32_t b)
{
    if (LodEdge* existing = findEdge(a, b))
    {
        ++existing->useCount;
        return;
    }
    auto e = std::make_unique<LodEdge>();
    e->cornerA = a;
    e->cornerB = b;
    vertices[corners[static_cast<std::size_t>(a)]].edges.push_back(e.get());
    vertices[corners[static_cast<std::size_t>(b)]].edges.push_back(e.get());
    edges.push_back(std::move(e));
}

float LodSimplifier::error(const Quadric& q, std::int32_t vertex) const
{
    const Vector3D& p = positions[static_cast<std::size_t>(vertex)];
    const float v[4] = {p.x, p.y, p.z, 1.0f};
    float sum = 0.0f;
    for (int r = 0; r < 4; ++r)
        sum += v[r] * (q.q[r][0] * v[0] + q.q[r][1] * v[1] + q.q[r][2] * v[2] + q.q[r][3] * v[3]);
    return sum;
}

void LodSimplifier::computeCost(LodEdge& e)
{
    const std::int32_t a = corners[static_cast<std::size_t>(e.cornerA)];
    const std::int32_t b = corners[static_cast<std::size_t>(e.cornerB)];
    const LodVertex& va = vertices[static_cast<std::size_t>(a)];
    const LodVertex& vb = vertices[static_cast<std::size_t>(b)];
    // Dropping edges between two border vertices keeps the outline from shrinking.
    if (va.border && vb.border)
    {
        e.removed = true;
        return;
    }
    if (va.border || vb.border)
    {
        // The border vertex stays where it is.
        e.cost = va.border ? snap(error(vb.quadric, a)) : snap(error(va.quadric, b));
        e.removedCorner = va.border ? e.cornerB : e.cornerA;
        e.keptCorner = va.border ? e.cornerA : e.cornerB;
        return;
    }
    // Tries both ends against the planes of both vertices. Costs of 2 at a and 5 at b keep a; on a
    // tie b is kept.
    Quadric q = va.quadric;
    add(q, vb.quadric);
    const float g = snap(error(q, a));
    const float h = snap(error(q, b));
    const bool keepA = h > g;
    e.cost = keepA ? g : h;
    e.removedCorner = keepA ? e.cornerB : e.cornerA;
    e.keptCorner = keepA ? e.cornerA : e.cornerB;
}

void LodSimplifier::swapInHeap(std::size_t i, std::size_t j)
{
    std::swap(heap[i], heap[j]);
    // Each edge must know its heap slot, since collapseCheapestEdge uses it to reposition edges
    // whose cost changed.
    heap[i]->heapPosition = static_cast<std::int32_t>(i);
    heap[j]->heapPosition = static_cast<std::int32_t>(j);
}

void LodSimplifier::moveUp(LodEdge* e)
{
    auto i = static_cast<std::size_t>(e->heapPosition);
    while (i > 0 && heap[(i - 1) / 2]->cost > heap[i]->cost)
    {
        swapInHeap(i, (i - 1) / 2);
        i = (i - 1) / 2;
    }
}

void LodSimplifier::moveDown(LodEdge* e)
{
    auto i = static_cast<std::size_t>(e->heapPosition);
    for (;;)
    {
        const std::size_t left = 2 * i + 1;
        const std::size_t right = left + 1;
        if (left >= heap.size())
            return;
        // Takes the cheaper child, so that after the swap the new parent costs no more than either
        // child.
        const std::size_t child = right < heap.size() && heap[left]->cost > heap[right]->cost ? right : left;
        if (!(heap[i]->cost > heap[child]->cost))
            return;
        swapInHeap(i, child);
        i = child;
    }
}

void LodSimplifier::buildHeap()
{
    for (const auto& e : edges)
        if (!e->removed)
        {
            e->heapPosition = static_cast<std::int32_t>(heap.size());
            heap.push_back(e.get());
        }
    // Going front to back, moveUp swaps only among slots already visited, so each step extends a
    // valid heap by one edge.
    for (LodEdge* e : heap)
        moveUp(e);
}

// The heap must not be empty, so callers test empty() first.
void LodSimplifier::collapseCheapestEdge()
{
    LodEdge* p = heap.front();
    p->removed = true;
    // Marks the edge as out of the heap, so the cost update below cannot use a stale slot.
    p->heapPosition = -1;
    if (heap.size() > 1)
    {
        heap.front() = heap.back();
        heap.front()->heapPosition = 0;
    }
    heap.pop_back();
    if (!heap.empty())
        moveDown(heap.front());

    const std::uint16_t r = corners[static_cast<std::size_t>(p->removedCorner)];
    const std::uint16_t k = corners[static_cast<std::size_t>(p->keptCorner)];
    LodVertex& vr = vertices[r];
    LodVertex& vk = vertices[k];
    // Earlier collapses can leave such edges in the heap. Once a has merged into b, the edges a-c
    // and b-c join the same vertices, and after one collapses the other has equal ends. An edge
    // whose ends both became border is discarded here too.
    if (r == k || (vr.border && vk.border))
        return;
    // The kept vertex inherits the planes of the removed one, so later costs count the error
    // against all planes merged so far.
    add(vk.quadric, vr.quadric);
    vr.removed = true;
    for (std::int32_t c : cornersOf[r])
        corners[static_cast<std::size_t>(c)] = k;
    cornersOf[k].insert(cornersOf[k].end(), cornersOf[r].begin(), cornersOf[r].end());
    cornersOf[r].clear();
    for (LodEdge* e : vr.edges)
        if (!e->removed && std::find(vk.edges.begin(), vk.edges.end(), e) == vk.edges.end())
            vk.edges.push_back(e);

    // The quadric of k has grown and edges from r now end at k, so their costs and kept ends are
    // worked out again.
    for (LodEdge* e : vk.edges)
    {
        if (e->removed || (corners[static_cast<std::size_t>(e->cornerA)] != k &&
                           corners[static_cast<std::size_t>(e->cornerB)] != k))
            continue;
        computeCost(*e);
        if (e->heapPosition < 0 || static_cast<std::size_t>(e->heapPosition) >= heap.size())
            continue;
        const auto i = static_cast<std::size_t>(e->heapPosition);
        // A new cost may be lower or higher than before, so the edge moves up if it beats its
        // parent and otherwise down.
        if (i > 0 && heap[(i - 1) / 2]->cost > e->cost)
            moveUp(e);
        else
            moveDown(e);
    }
}

// Call after the last collapse and before writeIndices. When vertex 7 merges into 4, triangle (4,
// 7, 9) becomes (4, 4, 9) and is marked removed.
void LodSimplifier::removeDegenerateTriangles()
{
    for (LodTriangle& t : triangles)
    {
        if (t.removed)
            continue;
        const std::uint16_t v0 = corners[static_cast<std::size_t>(t.corners[0])];
        const std::uint16_t v1 = corners[static_cast<std::size_t>(t.corners[1])];
        const std::uint16_t v2 = corners[static_cast<std::size_t>(t.corners[2])];
        if (v0 == v1 || v1 == v2 || v0 == v2)
            t.removed = true;
    }
}

void LodSimplifier::writeIndices(std::vector<std::uint16_t>& out) const
{
    // Surviving triangles keep their order, and the indices still refer to the source vertex
    // streams.
    out.clear();
    for (const LodTriangle& t : triangles)
        if (!t.removed)
            for (std::int32_t c : t.corners)
                out.push_back(corners[static_cast<std::size_t>(c)]);
}

} // namespace QXE
