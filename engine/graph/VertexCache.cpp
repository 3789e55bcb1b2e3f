/*
 * Reorders a mesh's triangles so that consecutive ones share recently used vertices, then
 * renumbers the vertices by first use. The ordering is greedy: each triangle's score is the sum of
 * its corners' scores, and the best one touching a small simulated cache is emitted next. Emitting
 * changes the cache and the use counts, after which the affected scores are corrected by their
 * differences. The mesh methods wrap this, rewriting the indices first and then applying the same
 * permutation to the vertex streams.
 */
#include "engine/graph/VertexCache.h"

#include "engine/graph/Mesh3.h"

#include <algorithm>
#include <cmath>

namespace QXE
{

// Filled by initVertexCacheScores, which each run calls before scoring anything.
std::uint16_t cachePositionScores[vertexCacheScoreCount];
std::uint16_t valenceScores[vertexCacheScoreCount];

namespace
{

// Scores are fixed-point in 16 bits. A vertex reaches at most 7281 for its position and 14562 for
// its last use, so three corners sum to 65529, just below the limit of 65535.
constexpr float scoreOne = 7281.0f;
// The three corners of the triangle just emitted score alike.
constexpr float lastTriangleScore = 0.75f;
constexpr float cacheDecay = 0.03448276f; // 1/29: the curve falls to zero over the cache
constexpr int cacheEntries = 8;
// 8 cache entries and 3 overflow slots for the corners pushed out by one triangle.
constexpr int cacheSlots = cacheEntries + 3;
// The use count is one byte, so a vertex with more triangle corners than this makes the ordering
// fail.
constexpr int maxUses = 255;

struct VertexState
{
    // Triangles at this vertex still to be emitted; also the length of the live part of its group.
    std::uint8_t count = 0;
    std::uint32_t offset = 0;
    // What this vertex last added to each of its triangles, so that a change can be applied as a
    // difference.
    std::uint16_t lastScore = 0;
    // Position in the cache, or -1 when outside.
    std::int8_t tag = -1;
};

std::uint16_t vertexScore(int count, int tag)
{
    // A vertex without remaining triangles has nothing to attract and scores 0 even in the cache.
    if (count == 0)
        return 0;
    const int position = tag >= 0 ? cachePositionScores[tag] : 0;
    const int valence = count < vertexCacheScoreCount ? valenceScores[count] : 0;
    return static_cast<std::uint16_t>(position + valence);
}

class Orderer
{
public:
    Orderer(const std::vector<std::int32_t>& indices, int triangleCount, int vertexCount)
        : in(indices), triangles(triangleCount), vertices(static_cast<std::size_t>(vertexCount)),
          scores(static_cast<std::size_t>(triangleCount), 0),
          emitted(static_cast<std::size_t>(triangleCount), false)
    {
    }

    bool run(std::vector<std::int32_t>& ordered);

private:
    bool buildAdjacency();
    int firstBest() const;
    void emit(int b);
    void rescoreCache();
    int bestInCache() const;
    int nextUnemitted();
    void addToGroup(std::size_t v, int delta);
    std::int32_t* group(std::size_t v) { return adjacency.data() + vertices[v].offset; }

    // Only a reference: the caller's indices must outlive the orderer and stay unchanged while it
    // runs.
    const std::vector<std::int32_t>& in;
    int triangles;
    std::vector<VertexState> vertices;
    std::vector<std::int32_t> adjacency;
    std::vector<std::uint16_t> scores;
    std::vector<bool> emitted;
    std::int32_t slots[cacheSlots];
    int cursor = 0;
};

// Builds one shared array of triangle lists, grouped by vertex, in three passes: count, place,
// fill. Returns false for an index out of range or too many uses.
bool Orderer::buildAdjacency()
{
    for (int c = 0; c < 3 * triangles; ++c)
    {
        const std::int32_t v = in[static_cast<std::size_t>(c)];
        if (v < 0 || static_cast<std::size_t>(v) >= vertices.size() ||
            vertices[static_cast<std::size_t>(v)].count == maxUses)
            return false;
        ++vertices[static_cast<std::size_t>(v)].count;
    }
    std::uint32_t sum = 0;
    for (VertexState& s : vertices)
    {
        // Counts 1, 3, 2 give offsets 0, 1, 4 and an array of 6.
        s.offset = sum;
        sum += s.count;
        // Restarts at 0 to serve as the fill position; it is back at the full count after the last
        // pass.
        s.count = 0;
        s.tag = -1;
    }
    adjacency.assign(sum, 0);
    for (int t = 0; t < triangles; ++t)
        for (int i = 0; i < 3; ++i)
        {
            VertexState& s = vertices[static_cast<std::size_t>(in[static_cast<std::size_t>(3 * t + i)])];
            // A triangle naming a vertex twice is listed twice, matching the one removal per
            // corner in emit.
            adjacency[s.offset + s.count++] = t;
        }
    return true;
}

void Orderer::addToGroup(std::size_t v, int delta)
{
    // Only the live entries are touched, so emitted triangles keep their old scores.
    const std::int32_t* g = group(v);
    for (int k = 0; k < vertices[v].count; ++k)
        scores[static_cast<std::size_t>(g[k])] =
            static_cast<std::uint16_t>(scores[static_cast<std::size_t>(g[k])] + delta);
}

int Orderer::firstBest() const
{
    int best = -1;
    int bestScore = -1;
    for (int t = 0; t < triangles; ++t)
        if (scores[static_cast<std::size_t>(t)] > bestScore)
        {
            bestScore = scores[static_cast<std::size_t>(t)];
            best = t;
        }
    return best;
}

void Orderer::emit(int b)
{
    emitted[static_cast<std::size_t>(b)] = true;
    for (int i = 0; i < 3; ++i)
    {
        const std::int32_t v = in[static_cast<std::size_t>(3 * b + i)];
        VertexState& s = vertices[static_cast<std::size_t>(v)];
        // A cached vertex moves to the front from its position; a new one enters from overflow
        // slot 8 + i. With i = 0 and tag 3, slots 0 to 2 shift to 1 to 3 and the vertex takes slot
        // 0. A new vertex shifts the whole cache and pushes its last entry into the overflow.
        const int e = s.tag >= 0 ? s.tag : cacheEntries + i;
        for (int j = e; j > i; --j)
        {
            slots[j] = slots[j - 1];
            if (slots[j] >= 0)
                vertices[static_cast<std::size_t>(slots[j])].tag = static_cast<std::int8_t>(j);
        }
        slots[i] = v;
        s.tag = static_cast<std::int8_t>(i);
        std::int32_t* g = group(static_cast<std::size_t>(v));
        for (int k = 0; k < s.count; ++k)
            if (g[k] == b)
            {
                // The last live entry fills the gap, and the count then drops by one. Order within
                // a group does not matter.
                g[k] = g[s.count - 1];
                break;
            }
        --s.count;
    }
}

// Runs after every emit, as both positions and use counts have changed. Filled slots lie together
// at the front, so the first empty one ends the pass.
void Orderer::rescoreCache()
{
    for (int k = 0; k < cacheSlots && slots[k] >= 0; ++k)
    {
        const auto v = static_cast<std::size_t>(slots[k]);
        VertexState& s = vertices[v];
        // Vertices pushed past the eighth slot leave the cache but are still rescored, because
        // their triangles lose the position share.
        if (k >= cacheEntries)
        {
            s.tag = -1;
            slots[k] = -1;
        }
        const std::uint16_t score = vertexScore(s.count, s.tag);
        addToGroup(v, score - s.lastScore);
        s.lastScore = score;
    }
}

// Only triangles with a cached corner compete, which avoids scanning the whole mesh. Returns -1
// when none of them remains.
int Orderer::bestInCache() const
{
    int best = -1;
    int bestScore = -1;
    for (int k = 0; k < cacheEntries && slots[k] >= 0; ++k)
    {
        const VertexState& s = vertices[static_cast<std::size_t>(slots[k])];
        const std::int32_t* g = adjacency.data() + s.offset;
        for (int j = 0; j < s.count; ++j)
            if (scores[static_cast<std::size_t>(g[j])] > bestScore)
            {
                bestScore = scores[static_cast<std::size_t>(g[j])];
                best = g[j];
            }
    }
    return best;
}

// The fallback when the cache leads nowhere: the lowest triangle number not emitted yet, whatever
// its score. The cursor never moves back, so all calls together cross the mesh once.
int Orderer::nextUnemitted()
{
    while (cursor < triangles && emitted[static_cast<std::size_t>(cursor)])
        ++cursor;
    return cursor < triangles ? cursor : -1;
}

bool Orderer::run(std::vector<std::int32_t>& ordered)
{
    initVertexCacheScores();
    if (!buildAdjacency())
        return false;
    // All vertices start outside the cache, so the first scores depend on use counts alone.
    for (std::size_t v = 0; v < vertices.size(); ++v)
    {
        vertices[v].lastScore = vertexScore(vertices[v].count, -1);
        addToGroup(v, vertices[v].lastScore);
    }
    std::fill(std::begin(slots), std::end(slots), -1);
    std::vector<std::int32_t> order;
    order.reserve(static_cast<std::size_t>(triangles));
    for (int b = firstBest(); b >= 0;)
    {
        order.push_back(b);
        emit(b);
        rescoreCache();
        b = bestInCache();
        if (b < 0)
            b = nextUnemitted();
    }
    // Changed only on success. It must not be the input vector, which is still read below.
    ordered.clear();
    ordered.reserve(3 * order.size());
    // The corners keep their order within each triangle, so its winding stays the same.
    for (std::int32_t t : order)
        for (int i = 0; i < 3; ++i)
            ordered.push_back(in[static_cast<std::size_t>(3 * t + i)]);
    return true;
}

} // namespace

void initVertexCacheScores()
{
    for (int i = 0; i < vertexCacheScoreCount; ++i)
    {
        const float base = 1.0f - static_cast<float>(i - 3) * cacheDecay;
        // Entry 3 gets the full 1.0, above the 0.75 of the newest three, and entry 7 about 0.80.
        // The clamp keeps pow from a negative base at high positions.
        const float score = i < 3 ? lastTriangleScore : std::pow(std::max(base, 0.0f), 1.5f);
        cachePositionScores[i] = static_cast<std::uint16_t>(score * scoreOne);
    }
    valenceScores[0] = 0;
    for (int n = 1; n < vertexCacheScoreCount; ++n)
    {
        // Few remaining uses score high, so nearly finished vertices are used up early: 1 use
        // gives 2.0 or 14562, 4 uses give 1.0 or 7281.
        const float inverseRoot = std::pow(static_cast<float>(n), -0.5f);
        const auto doubled = static_cast<float>(2.0 * static_cast<double>(inverseRoot));
        valenceScores[n] = static_cast<std::uint16_t>(doubled * scoreOne);
    }
}

bool orderTrianglesForVertexCache(const std::vector<std::int32_t>& indices, int triangleCount,
                                  int vertexCount, std::vector<std::int32_t>& ordered)
{
    // The sign is tested before the cast, which would turn a negative count into a huge one.
    // Indices beyond the last triangle are ignored.
    if (triangleCount < 0 || vertexCount < 0 || indices.size() < 3 * static_cast<std::size_t>(triangleCount))
        return false;
    return Orderer(indices, triangleCount, vertexCount).run(ordered);
}

void Mesh3::optimizeVertexCache()
{
    // Stays empty when the triangles could not be ordered; the vertices then keep their places
    // too.
    std::vector<std::uint16_t> order;
    reorderTriangles(order);
    if (!order.empty())
        reorderVertices(order);
}

void Mesh3::reorderTriangles(std::vector<std::uint16_t>& vertexOrder)
{
    if (indices.size() < 3)
        return;
    // Taken from the highest index used, not from the length of the vertex streams.
    const int vertexCount = *std::max_element(indices.begin(), indices.end()) + 1;
    const std::vector<std::int32_t> wide(indices.begin(), indices.end());
    std::vector<std::int32_t> ordered;
    if (!orderTrianglesForVertexCache(wide, static_cast<int>(indices.size() / 3), vertexCount, ordered))
        return;
    // Numbers vertices by first use: 5 2 7 2 7 9 becomes 0 1 2 1 2 3, with vertexOrder 5 2 7 9.
    // The order lists old numbers by new place.
    std::vector<std::int32_t> newNumber(static_cast<std::size_t>(vertexCount), -1);
    for (std::int32_t v : ordered)
        if (newNumber[static_cast<std::size_t>(v)] < 0)
        {
            newNumber[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(vertexOrder.size());
            vertexOrder.push_back(static_cast<std::uint16_t>(v));
        }
    for (std::size_t k = 0; k < ordered.size(); ++k)
        indices[k] = static_cast<std::uint16_t>(newNumber[static_cast<std::size_t>(ordered[k])]);
}

namespace
{

template <typename T> void permute(std::vector<T>& stream, const std::vector<std::uint16_t>& order)
{
    if (stream.empty())
        return;
    // The stream keeps its length. Vertices no triangle uses are absent from the order, so the
    // places at the end hold default values that no index names.
    std::vector<T> moved(stream.size(), T{});
    for (std::size_t k = 0; k < order.size() && k < moved.size(); ++k)
        if (order[k] < stream.size())
            moved[k] = stream[order[k]];
    stream.swap(moved);
}

} // namespace

// Every per-vertex stream has to take the same permutation, or attributes would end up on the
// wrong vertices; a stream added to the mesh belongs here too. Empty ones are skipped.
void Mesh3::reorderVertices(const std::vector<std::uint16_t>& vertexOrder)
{
    for (std::vector<TexCoord>& set : texCoords)
        permute(set, vertexOrder);
    permute(positions, vertexOrder);
    permute(normals, vertexOrder);
    permute(tangents, vertexOrder);
    permute(extraVectors, vertexOrder);
    permute(jointWeights, vertexOrder);
    permute(jointIndices, vertexOrder);
}

} // namespace QXE
