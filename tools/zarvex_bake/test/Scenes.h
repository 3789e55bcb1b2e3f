/*
 * Builds triangle lists that are the same for the same arguments, so a test can repeat its scene.
 * The fixed part comes first, 2 floor triangles and 16 boxes of 12, and the scattered triangles
 * follow from index 194.
 */
#pragma once

#include "tools/zarvex_bake/KdTree.h"

#include <random>
#include <vector>

// Small static scenes for the tree's tests: axis-aligned boxes whose faces fall on likely split
// planes, a floor, and a scatter of small random triangles.
inline void addBox(std::vector<zarvex::Triangle>& out, zarvex::Vec3 lo, zarvex::Vec3 hi)
{
    // Bits 0, 1 and 2 of i choose hi over lo on x, y and z: corner 5 is hi x, lo y, hi z.
    auto corner = [&](int i) {
        return zarvex::Vec3{i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]};
    };
    const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                             {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& f : faces)
    {
        out.push_back({corner(f[0]), corner(f[1]), corner(f[2])});
        out.push_back({corner(f[0]), corner(f[2]), corner(f[3])});
    }
}

inline std::vector<zarvex::Triangle> testScene(int scattered, unsigned seed = 7)
{
    std::vector<zarvex::Triangle> t;
    t.push_back({{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}});
    t.push_back({{-10, 0, -10}, {10, 0, 10}, {-10, 0, 10}});
    for (int x = 0; x < 4; ++x)
        for (int z = 0; z < 4; ++z)
            addBox(t, {-8.0f + 4 * x, 0, -8.0f + 4 * z}, {-6.0f + 4 * x, 1.0f + x + z, -6.0f + 4 * z});
    std::mt19937 random(seed);
    // Centres within 9.5 and offsets within 0.4 keep the scatter over the floor, which reaches 10.
    std::uniform_real_distribution<float> where(-9.5f, 9.5f), height(0.0f, 6.0f), size(-0.4f, 0.4f);
    for (int i = 0; i < scattered; ++i)
    {
        const zarvex::Vec3 c{where(random), height(random), where(random)};
        zarvex::Triangle tri;
        for (zarvex::Vec3* v : {&tri.a, &tri.b, &tri.c})
            *v = {c[0] + size(random), c[1] + size(random), c[2] + size(random)};
        t.push_back(tri);
    }
    return t;
}
