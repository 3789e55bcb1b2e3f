/*
 * Generates the static triangles, the material atlases and the sky faces from formulas and fixed
 * seeds. makeStaticGeometry lays down the hall, adds props redrawn until they keep clear of the
 * camera's path, cuts the soup if it is already too long, and lets the ground fill it to the
 * requested count. Hall and props share addSurface, which samples a function of (u, v) and takes
 * normals and tangents from its differences. The material numbers stored with the triangles index
 * the list that makeMaterials builds, so the two must change together.
 */
#include "tools/zarvex_bake/Procedural.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace zarvex
{

// Extends all five arrays together, so that triangle t keeps its corners at 3t to 3t + 2 and its
// material at t. The other soup must be a different object, since a vector may not insert a range
// of its own elements.
void TriangleSoup::append(const TriangleSoup& other)
{
    triangles.insert(triangles.end(), other.triangles.begin(), other.triangles.end());
    normals.insert(normals.end(), other.normals.begin(), other.normals.end());
    tangents.insert(tangents.end(), other.tangents.begin(), other.tangents.end());
    uvs.insert(uvs.end(), other.uvs.begin(), other.uvs.end());
    materials.insert(materials.end(), other.materials.begin(), other.materials.end());
}

namespace
{

constexpr float pi = 3.14159265358979f;

Vec3 add(Vec3 a, Vec3 b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

Vec3 scale(Vec3 a, float s)
{
    return {a[0] * s, a[1] * s, a[2] * s};
}

// A zero vector gives +y instead of a division by zero. This can occur at the poles of a sphere,
// where the points on either side along u fall together and leave no direction.
Vec3 normalized(Vec3 a)
{
    const float length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return length > 0 ? scale(a, 1.0f / length) : Vec3{0, 1, 0};
}

Vec3 cross(Vec3 a, Vec3 b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A corner as the data files keep it.
struct Corner
{
    Vec3 position, normal, tangent;
    std::array<float, 2> uv;
};

void addTriangle(TriangleSoup& soup, const Corner& a, const Corner& b, const Corner& c, uint32_t material)
{
    soup.triangles.push_back({a.position, b.position, c.position});
    for (const Corner* k : {&a, &b, &c})
    {
        soup.normals.push_back(k->normal);
        soup.tangents.push_back(k->tangent);
        soup.uvs.push_back(k->uv);
    }
    soup.materials.push_back(material);
}

// A surface given by a function of (u, v) in [0, 1]^2, tessellated into nu x nv quads; the
// tangent follows u.
template <typename Surface>
void addSurface(TriangleSoup& soup, int nu, int nv, uint32_t material, std::array<float, 2> uvScale,
                Surface&& at)
{
    auto corner = [&](int i, int j)
    {
        const float u = float(i) / nu, v = float(j) / nv, du = 1.0f / nu, dv = 1.0f / nv;
        const Vec3 p = at(u, v);
        // Half a step to either side, clamped to the surface's domain: at u = 0 the difference
        // runs from 0 to du / 2 and becomes one-sided. Its shorter length does no harm, since only
        // the direction survives normalising.
        const Vec3 pu =
            add(at(std::min(u + du * 0.5f, 1.0f), v), scale(at(std::max(u - du * 0.5f, 0.0f), v), -1));
        const Vec3 pv =
            add(at(u, std::min(v + dv * 0.5f, 1.0f)), scale(at(u, std::max(v - dv * 0.5f, 0.0f)), -1));
        return Corner{p, normalized(cross(pv, pu)), normalized(pu), {u * uvScale[0], v * uvScale[1]}};
    };
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i)
        {
            const Corner c00 = corner(i, j), c10 = corner(i + 1, j), c01 = corner(i, j + 1),
                         c11 = corner(i + 1, j + 1);
            // Both halves wind so that the cross product of their edges points the way of
            // cross(pv, pu), the corner normal: the first spans v and then the diagonal, the
            // second the diagonal and then u. Swapping two corners would turn the face against its
            // shading normals.
            addTriangle(soup, c00, c01, c11, material);
            addTriangle(soup, c00, c11, c10, material);
        }
}

void addPlane(TriangleSoup& soup, Vec3 origin, Vec3 edgeU, Vec3 edgeV, int nu, int nv, uint32_t material)
{
    // One unit of texture coordinate covers 4 units of length whatever the tessellation: a floor
    // of 40 by 150 gets u up to 10 and v up to 37.5.
    const float lu = std::sqrt(edgeU[0] * edgeU[0] + edgeU[1] * edgeU[1] + edgeU[2] * edgeU[2]);
    const float lv = std::sqrt(edgeV[0] * edgeV[0] + edgeV[1] * edgeV[1] + edgeV[2] * edgeV[2]);
    addSurface(soup, nu, nv, material, {lu / 4, lv / 4},
               [&](float u, float v) { return add(origin, add(scale(edgeU, u), scale(edgeV, v))); });
}

void addCylinder(TriangleSoup& soup, Vec3 base, float radius, float height, int segments, int rings,
                 uint32_t material)
{
    addSurface(
        soup, segments, rings, material, {2 * pi * radius / 4, height / 4},
        [&](float u, float v)
        {
            const float a = -2 * pi * u;
            return Vec3{base[0] + radius * std::cos(a), base[1] + height * v, base[2] + radius * std::sin(a)};
        });
}

void addSphere(TriangleSoup& soup, Vec3 centre, float radius, int segments, int rings, uint32_t material)
{
    addSurface(soup, segments, rings, material, {2, 1},
               [&](float u, float v)
               {
                   const float a = 2 * pi * u, b = pi * (v - 0.5f);
                   return Vec3{centre[0] + radius * std::cos(b) * std::cos(a),
                               centre[1] + radius * std::sin(b),
                               centre[2] + radius * std::cos(b) * std::sin(a)};
               });
}

// A ring swept around the vertical through `centre`; `sweep` 1 is the whole circle, 0.5 an arch.
void addTorus(TriangleSoup& soup, Vec3 centre, float major, float minor, float sweep, bool upright,
              int segments, int rings, uint32_t material)
{
    addSurface(soup, segments, rings, material, {4, 1},
               [&](float u, float v)
               {
                   const float a = pi * 2 * sweep * u, b = -2 * pi * v;
                   const float r = major + minor * std::cos(b);
                   if (upright) // in the x-y plane, rising from the floor like an arch
                       return Vec3{centre[0] + r * std::cos(a), centre[1] + r * std::sin(a),
                                   centre[2] + minor * std::sin(b)};
                   return Vec3{centre[0] + r * std::cos(a), centre[1] + minor * std::sin(b),
                               centre[2] + r * std::sin(a)};
               });
}

// A deterministic generator of our own, so the output never depends on the C++ library.
struct Random
{
    uint32_t state;
    float next()
    {
        // Unsigned arithmetic wraps modulo 2^32 by definition. The top 24 bits are used because
        // they fit a float exactly, so the result is at most 1 - 2^-24 and never rounds up to 1.
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    }
};

// The hall runs along z; the camera starts near its far end and looks down it.
void addHall(TriangleSoup& soup)
{
    addPlane(soup, {-20, 0, -130}, {40, 0, 0}, {0, 0, 150}, 40, 150, stoneFloor);
    addPlane(soup, {-20, 0, 20}, {0, 0, -150}, {0, 16, 0}, 150, 16, brickWall);
    addPlane(soup, {20, 0, -130}, {0, 0, 150}, {0, 16, 0}, 150, 16, brickWall);
    addPlane(soup, {20, 0, -130}, {-40, 0, 0}, {0, 16, 0}, 40, 16, plaster);
    for (int side = -1; side <= 1; side += 2)
        for (int k = 0; k < 12; ++k)
        {
            const float z = -120.0f + k * 11.0f;
            addCylinder(soup, {side * 12.0f, 0, z}, 0.9f, 10.0f, 32, 40, plaster);
            if (k < 11)
                addTorus(soup, {side * 12.0f, 10.0f, z + 5.5f}, 5.5f, 0.6f, 0.5f, false, 24, 12, plaster);
        }
}

using CameraPath = std::vector<scenegen::CameraKey>;

// The box round triangles.
scenegen::ObjectBox boxOf(std::string name, const std::vector<Triangle>& triangles)
{
    // Starts from a real corner, so the list must not be empty: front() on an empty vector is
    // undefined.
    scenegen::ObjectBox box{std::move(name), triangles.front().a, triangles.front().a};
    for (const Triangle& t : triangles)
        for (const Vec3* corner : {&t.a, &t.b, &t.c})
            for (int i = 0; i < 3; ++i)
            {
                box.lo[i] = std::min(box.lo[i], (*corner)[i]);
                box.hi[i] = std::max(box.hi[i], (*corner)[i]);
            }
    return box;
}

// Far more draws than a prop of the hall ever needs: running out means the path leaves no room.
constexpr int maxDraws = 1000;

// Draws an object until its box keeps clear of the camera's path, so that the eye never comes
// into it or so near that one face fills the view.
template <typename Draw>
void addClear(TriangleSoup& soup, const CameraPath& path, const char* what, Draw draw)
{
    for (int attempt = 0; attempt < maxDraws; ++attempt)
    {
        // Each attempt has a soup of its own, so a rejected draw leaves no triangles behind. It
        // does use up random numbers, so a changed camera path can shift every prop drawn after a
        // rejection.
        TriangleSoup object;
        draw(object);
        const scenegen::ObjectBox box = boxOf(what, object.triangles);
        // The box encloses the object, so its distance is never more than the object's own and the
        // test errs towards rejecting.
        if (scenegen::nearestApproach(path, box.lo, box.hi).distance >= scenegen::cameraClearance)
        {
            soup.append(object);
            return;
        }
    }
    throw std::invalid_argument(std::string("No place for a ") + what + " clear of the camera's path");
}

void addProps(TriangleSoup& soup, const CameraPath& path)
{
    // One generator serves all the drawn props in turn. Adding a call or changing a count moves
    // everything drawn later, and each lambda must keep its order of draws for the output to stay
    // the same.
    Random random{12345};
    for (int i = 0; i < 20; ++i)
        addClear(soup, path, "sphere",
                 [&](TriangleSoup& object)
                 {
                     const float x = -8.0f + 16.0f * random.next(), z = -125.0f + 140.0f * random.next();
                     const float r = 0.5f + 1.2f * random.next();
                     addSphere(object, {x, r, z}, r, 64, 32, i % 3 == 0 ? metal : wood);
                 });
    for (int i = 0; i < 10; ++i)
        addClear(soup, path, "ring",
                 [&](TriangleSoup& object)
                 {
                     const float x = -8.0f + 16.0f * random.next(), z = -125.0f + 140.0f * random.next();
                     // With its centre at height 2, the ring reaches down to 2 - 1.5 - 0.35 = 0.15
                     // and so stays just above the floor.
                     addTorus(object, {x, 2.0f, z}, 1.5f, 0.35f, 1.0f, true, 64, 24, metal);
                 });
    for (int i = 0; i < 2000; ++i)
        addClear(
            soup, path, "plant card",
            [&](TriangleSoup& object)
            {
                // Plant cards: the mask cuts the leaves out.
                const float x = -19.0f + 38.0f * random.next(), z = -128.0f + 146.0f * random.next();
                const float a = 2 * pi * random.next(), h = 0.5f + random.next();
                addPlane(object, {x, 0, z}, {std::cos(a) * h, 0, std::sin(a) * h}, {0, h, 0}, 1, 1, foliage);
            });
    for (int i = 0; i < 12; ++i)
        addSphere(soup, {i % 2 ? -11.0f : 11.0f, 7.0f, -120.0f + i * 11.0f}, 0.3f, 16, 16, lampGlow);
}

// Rolling ground round the hall, row by row until the count is reached exactly.
void addGround(TriangleSoup& soup, size_t count)
{
    constexpr int columns = 400;
    constexpr float size = 1.25f, left = -250.0f, front = -380.0f;
    auto height = [](float x, float z)
    {
        // The flattened patch reaches one unit past the hall's walls and lies 0.05 below its
        // floor, so the two never share a plane. Outside it the height stays between -0.05 and
        // 2.95, as the product of sine and cosine lies between -1 and 1.
        const bool inHall = std::fabs(x) < 21 && z > -131 && z < 21;
        return inHall ? -0.05f : -0.05f + 1.5f * std::sin(x * 0.05f) * std::cos(z * 0.04f) + 1.5f;
    };
    auto corner = [&](int i, int j)
    {
        const float x = left + i * size, z = front + j * size;
        const float hx = height(x + 0.5f, z) - height(x - 0.5f, z),
                    hz = height(x, z + 0.5f) - height(x, z - 0.5f);
        return Corner{
            {x, height(x, z), z}, normalized({-hx, 1, -hz}), normalized({1, hx, 0}), {x / 4, z / 4}};
    };
    // Rows of 400 quads, 800 triangles each, are added towards +z with no bound but the count. The
    // count is tested again in the middle of a quad, so an odd remainder ends on half a quad.
    for (int j = 0; soup.size() < count; ++j)
        for (int i = 0; i < columns && soup.size() < count; ++i)
        {
            addTriangle(soup, corner(i, j), corner(i, j + 1), corner(i + 1, j + 1), groundMaterial);
            if (soup.size() < count)
                addTriangle(soup, corner(i, j), corner(i + 1, j + 1), corner(i + 1, j), groundMaterial);
        }
}

uint32_t hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Smooth value noise in [0, 1) over a lattice of `cell` texels, wrapping every `period` cells.
float valueNoise(float x, float y, int cell, int period, uint32_t seed)
{
    const float fx = x / cell, fy = y / cell;
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    const float tx = fx - ix, ty = fy - iy;
    auto at = [&](int cx, int cy)
    {
        // The remainder of a negative number is negative in C++, hence the second step: with
        // period 16, -1 gives 15 and 16 gives 0.
        cx = ((cx % period) + period) % period;
        cy = ((cy % period) + period) % period;
        return float(hash(seed ^ hash(uint32_t(cx) * 73856093u ^ uint32_t(cy) * 19349663u)) & 0xffffff) /
               float(1 << 24);
    };
    // These weights have zero slope at 0 and 1, so the noise shows no creases along the lattice
    // lines.
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
    const float bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
}

uint32_t rgba(float r, float g, float b, float a = 1.0f)
{
    // Clamping comes first so that values above 1, as the sky's glow produces, cannot spill into
    // the next channel. The added half rounds to nearest: 0.5 gives 128. Red lands in the lowest
    // byte.
    auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return byte(r) | byte(g) << 8 | byte(b) << 16 | byte(a) << 24;
}

constexpr int slotSize = 256;
constexpr int slotsPerRow = atlasWidth / slotSize;

struct MaterialLook
{
    float r, g, b;
    float roughness;
    int pattern; // 0 noise, 1 bricks, 2 planks, 3 tiles, 4 leaves
};

// Height of the material's surface in [0, 1] at a texel of its slot; the normal map is its slope.
float surfaceHeight(const MaterialLook& look, int x, int y, uint32_t seed)
{
    // 16 cells of 16 texels make exactly one slot of 256, so this noise joins up when the slot is
    // repeated.
    const float noise = valueNoise(float(x), float(y), 16, slotSize / 16, seed);
    switch (look.pattern)
    {
    case 1:
    {
        // Bricks are 64 by 32 texels, every second row shifted by half a brick. At x = 33, y = 40
        // the row is 1 and the offset 32, and (33 + 32) % 64 = 1 falls in the 3-texel mortar
        // joint.
        const int row = y / 32, offset = row % 2 ? 32 : 0;
        const bool mortar = y % 32 < 3 || (x + offset) % 64 < 3;
        return mortar ? 0.1f : 0.7f + 0.3f * noise;
    }
    case 2:
        // Boards run along y, 43 texels apart with gaps of 2. Scaling x by 4 and y by 0.25 makes a
        // noise cell 4 texels wide and 64 long, which draws out the grain.
        return x % 43 < 2 ? 0.2f : 0.6f + 0.4f * valueNoise(float(x) * 4, float(y) * 0.25f, 16, 64, seed);
    case 3:
        return (x % 64 < 2 || y % 64 < 2) ? 0.15f : 0.8f + 0.2f * noise;
    default:
        return noise;
    }
}

float leafAlpha(int x, int y, uint32_t seed)
{
    // Leaves: blobs of noise, sharp-edged once the cut-off applies.
    return valueNoise(float(x), float(y), 24, slotSize / 24 + 1, seed) > 0.45f ? 1.0f : 0.0f;
}

void paintSlot(MaterialSet& set, int slot, const MaterialLook& look, uint32_t seed)
{
    // Slots fill the atlas in rows of four: slot 5 starts at texel (256, 256).
    const int x0 = slot % slotsPerRow * slotSize, y0 = slot / slotsPerRow * slotSize;
    for (int y = 0; y < slotSize; ++y)
        for (int x = 0; x < slotSize; ++x)
        {
            const size_t at = size_t(y0 + y) * atlasWidth + x0 + x;
            const float h = surfaceHeight(look, x, y, seed);
            const float shade = 0.6f + 0.4f * h;
            set.diffuse[at] = rgba(look.r * shade, look.g * shade, look.b * shade);
            const float alpha = look.pattern == 4 ? leafAlpha(x, y, seed) : 1.0f;
            set.mask[at] = rgba(alpha, alpha, alpha, alpha);
            // The neighbours wrap round the slot's edges, so the slope never picks up texels of
            // another material and the first and last columns use each other.
            const float dx = surfaceHeight(look, (x + 1) % slotSize, y, seed) -
                             surfaceHeight(look, (x + slotSize - 1) % slotSize, y, seed);
            const float dy = surfaceHeight(look, x, (y + 1) % slotSize, seed) -
                             surfaceHeight(look, x, (y + slotSize - 1) % slotSize, seed);
            // A level surface gives (0, 0, 1), stored as 128, 128, 255; halving and shifting
            // brings negative components into the range of a byte.
            const Vec3 n = normalized({-dx * 2, -dy * 2, 1});
            set.normal[at] = rgba(n[0] * 0.5f + 0.5f, n[1] * 0.5f + 0.5f, n[2] * 0.5f + 0.5f);
        }
}

} // namespace

// The order matters: the ground can only add, so the cut has to come before it, and the clearance
// check runs last on what is really kept. The triangle number in its message is the position in
// the returned soup.
TriangleSoup makeStaticGeometry(size_t count, const CameraPath& cameraPath)
{
    TriangleSoup soup;
    addHall(soup);
    addProps(soup, cameraPath);
    if (soup.size() > count)
    {
        // Hall and props make 219776 triangles; a smaller count loses the last ones added, the
        // lamps first. The corner arrays are cut at three entries per triangle to stay in step.
        soup.triangles.resize(count);
        soup.normals.resize(3 * count);
        soup.tangents.resize(3 * count);
        soup.uvs.resize(3 * count);
        soup.materials.resize(count);
    }
    addGround(soup, count);
    // Every triangle on its own, the fixed hall and the ground's height field included.
    for (size_t t = 0; t < soup.size(); ++t)
        scenegen::requireClearPath(cameraPath,
                                   {boxOf("Generated triangle " + std::to_string(t), {soup.triangles[t]})});
    return soup;
}

MaterialSet makeMaterials()
{
    // Entries follow the order of GeneratedMaterial. An enumerator added without a row here still
    // compiles and gets a look of zeros.
    const MaterialLook looks[generatedMaterialCount] = {
        {0.55f, 0.53f, 0.5f, 0.7f, 3}, {0.6f, 0.3f, 0.22f, 0.9f, 1},  {0.8f, 0.78f, 0.72f, 0.8f, 0},
        {0.5f, 0.33f, 0.18f, 0.6f, 2}, {0.7f, 0.7f, 0.75f, 0.2f, 0},  {0.25f, 0.5f, 0.18f, 0.9f, 4},
        {1.0f, 0.9f, 0.7f, 1.0f, 0},   {0.35f, 0.45f, 0.25f, 1.0f, 0}};
    MaterialSet set;
    // Rounds up to whole rows of slots: 8 materials in rows of 4 need (8 + 3) / 4 = 2 rows, 512
    // texels.
    const size_t rows = size_t(generatedMaterialCount + slotsPerRow - 1) / slotsPerRow * slotSize;
    set.diffuse.assign(rows * atlasWidth, 0);
    set.mask = set.normal = set.diffuse;
    for (uint32_t m = 0; m < generatedMaterialCount; ++m)
    {
        const MaterialLook& look = looks[m];
        RtMaterial material{};
        material.diffuse = {look.r, look.g, look.b, 1.0f};
        material.params = {look.roughness, 1.0f, 0.5f, 0.0f};
        if (m == lampGlow)
        {
            // The lamp has no slot painted: its region stays zero, and a width of 0 marks it as
            // untextured. Its place in the atlas remains unused.
            material.emission = {8.0f, 7.0f, 5.0f, 0.0f};
            material.params.w = float(materialEmissive);
        }
        else
        {
            paintSlot(set, int(m), look, 0x9e3779b9u * (m + 1));
            material.region[0] = int32_t(m % slotsPerRow) * slotSize;
            material.region[1] = int32_t(m / slotsPerRow) * slotSize;
            material.region[2] = material.region[3] = slotSize;
            if (look.pattern == 4)
                material.params.w = float(materialMasked);
        }
        set.materials.push_back(material);
    }
    return set;
}

std::vector<std::vector<uint32_t>> makeSkyFaces()
{
    // Face axes as in a cube map: the direction through texel (s, t) of a face.
    auto direction = [](int face, float s, float t) -> Vec3
    {
        switch (face)
        {
        case 0:
            return {1, -t, -s};
        case 1:
            return {-1, -t, s};
        case 2:
            return {s, 1, t};
        case 3:
            return {s, -1, -t};
        case 4:
            return {s, -t, 1};
        default:
            return {-s, -t, -1};
        }
    };
    const Vec3 sun = normalized({0.3f, 0.6f, -0.7f});
    std::vector<std::vector<uint32_t>> faces(6, std::vector<uint32_t>(size_t(skySize) * skySize));
    for (int face = 0; face < 6; ++face)
        for (int y = 0; y < skySize; ++y)
            for (int x = 0; x < skySize; ++x)
            {
                // The half takes the texel's centre, so s and t run from about -0.996 to 0.996 and
                // no direction falls on a cube edge.
                const Vec3 d =
                    normalized(direction(face, (x + 0.5f) / skySize * 2 - 1, (y + 0.5f) / skySize * 2 - 1));
                const float up = std::max(d[1], 0.0f);
                float r = 0.55f - 0.35f * up, g = 0.7f - 0.3f * up, b = 0.95f - 0.1f * up;
                if (d[1] < 0) // below the horizon: a dim haze
                    r = g = b = 0.35f;
                const float toSun = d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2];
                // The high power keeps the glow tight: about 0.38 at 10 degrees from the sun and
                // 0.02 at 20.
                const float glow = std::pow(std::max(toSun, 0.0f), 64.0f);
                // Dividing by up projects the direction onto a level plane, so clouds shrink
                // towards the horizon. The limit of 0.05 keeps the divisor away from 0 and the
                // coordinates within 20 * 64 of the centre. Only noise above 0.5 shows: 0.75 gives
                // a cloud of 0.5.
                const float cloud =
                    up > 0.05f
                        ? std::clamp(
                              valueNoise(d[0] / up * 64 + 512, d[2] / up * 64 + 512, 32, 1 << 20, 7) * 2 - 1,
                              0.0f, 1.0f)
                        : 0.0f;
                // The blend goes towards white by at most 0.7, then the glow is added on top and
                // may pass 1, which rgba clamps.
                r = r + (1 - r) * cloud * 0.7f + glow;
                g = g + (1 - g) * cloud * 0.7f + glow * 0.9f;
                b = b + (1 - b) * cloud * 0.7f + glow * 0.7f;
                faces[face][size_t(y) * skySize + x] = rgba(r, g, b);
            }
    return faces;
}

} // namespace zarvex
