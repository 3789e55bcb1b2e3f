/*
 * Supplies the simplified triangle list of a geometry, from its file when that passes the checks,
 * otherwise by running LodSimplifier and saving the result. The file holds a 32-bit count followed
 * by that many 16-bit indices. Vertex streams are left as they are, since the new list refers to
 * the same vertices.
 */
#include "engine/files/File.h"
#include "engine/files/IOException.h"
#include "engine/files/OS.h"
#include "engine/graph/LodSimplifier.h"
#include "engine/graph/Mesh3.h"
#include "engine/math/PointBounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace QXE
{

namespace
{

// The list of a ".lod" file, or false when the file does not describe triangles over the
// geometry's vertices: its count must match its size, be a multiple of 3 and name no vertex
// past the last.
bool readLodFile(const RunFolder& place, const std::string& fileName, std::size_t vertexCount,
                 std::vector<std::uint16_t>& out)
{
    AssetFile file(place, fileName);
    const std::int64_t size = file.size();
    std::uint32_t n = 0;
    // Six indices need exactly 16 bytes. The sum is done in 64 bits so a huge count cannot wrap,
    // and it is checked before the count sizes the vector.
    if (size < 4 || file.read(&n, sizeof n, 1) != 1 || static_cast<std::uint64_t>(size) != 4 + 2ull * n ||
        n % 3 != 0)
    {
        note("level of detail %s: its count does not match its size; computed again", fileName.c_str());
        return false;
    }
    std::vector<std::uint16_t> list(n);
    if (n > 0 && file.read(list.data(), sizeof(std::uint16_t), n) != n)
        return false;
    for (std::uint16_t v : list)
        if (v >= vertexCount)
        {
            note("level of detail %s: vertex %u is past the last; computed again", fileName.c_str(), v);
            return false;
        }
    // Swapping only after the last check leaves out untouched on failure.
    out.swap(list);
    return true;
}

// Positions all in one point give the normalisation nothing to measure.
bool measurable(const std::vector<Vector3D>& positions)
{
    const PointBounds b = computePointBounds(positions);
    const float largest = std::max({b.size.x, b.size.y, b.size.z});
    // An extent can be above zero yet so small that the scale overflows to infinity, as 1e-40
    // does.
    return largest > 0.0f && std::isfinite(100.0f / largest);
}

void writeLodFile(const RunFolder& place, const std::string& fileName, const std::vector<std::uint16_t>& list)
{
    try
    {
        AssetFile file(place, fileName, File::WRITE);
        const auto n = static_cast<std::uint32_t>(list.size());
        // An empty list is saved as a count of 0 and reads back as valid.
        const bool written = file.write(&n, sizeof n, 1) == 1 &&
                             (n == 0 || file.write(list.data(), sizeof(std::uint16_t), n) == n);
        if (!written)
            note("level of detail %s could not be written", fileName.c_str());
    }
    catch (const IOException&)
    {
        // A read-only data folder keeps the computed list; the scene loads on.
        note("level of detail %s could not be written; the computed list is kept", fileName.c_str());
    }
}

} // namespace

// The file is found by name alone, so a new threshold has no effect while a valid file exists.
void Mesh3::buildLod(const RunFolder& place, float threshold)
{
    const std::string fileName = name + ".lod";
    if (File::exists(place, fileName) && readLodFile(place, fileName, positions.size(), lodIndices))
        return;

    lodIndices.clear();
    // LodSimplifier uses the indices directly as array positions, so they must be checked before
    // it is built.
    const bool indicesValid =
        std::all_of(indices.begin(), indices.end(), [this](std::uint16_t v) { return v < positions.size(); });
    if (!indicesValid)
        note("geometry %s names vertices it lacks; no level of detail", name.c_str());
    else if (!positions.empty() && !indices.empty() && !measurable(positions))
        lodIndices = indices;
    else if (!positions.empty() && !indices.empty())
    {
        std::vector<float> flat;
        flat.reserve(3 * positions.size());
        for (const Vector3D& p : positions)
            flat.insert(flat.end(), {p.x, p.y, p.z});
        // Passes whole triangles only: of 8 indices, 6 are used.
        LodSimplifier simplifier(static_cast<int>(indices.size() - indices.size() % 3), indices.data(),
                                 static_cast<int>(positions.size()), flat.data());
        // empty() is tested first because cheapestCost reads the heap's front. Costs are squared
        // distances at an extent of 100, so for a single plane a threshold of 100 means 10 units,
        // a tenth of the model.
        while (!simplifier.empty() && threshold > simplifier.cheapestCost())
            simplifier.collapseCheapestEdge();
        simplifier.removeDegenerateTriangles();
        simplifier.writeIndices(lodIndices);
    }
    // Reached even when no list could be computed, so the next load reads the empty list back.
    writeLodFile(place, fileName, lodIndices);
}

} // namespace QXE
