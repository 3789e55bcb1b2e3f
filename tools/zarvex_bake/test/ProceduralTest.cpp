/*
 * Checks the generated geometry, materials and sky by calling the generators and examining what
 * they return. The geometry tests share one camera path, taken from the generated scene, because
 * the generator places things with regard to that path. The last test also feeds it other paths:
 * it either expects a refusal with a given opening text, or measures every triangle made against
 * the path.
 */
#include "tools/zarvex_bake/Procedural.h"

#include "tools/scenegen/format/DravokScene.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using namespace zarvex;

namespace
{

// The path the generated scene's camera takes.
const std::vector<scenegen::CameraKey> path = scenegen::DravokScene().cameraKeys();
// Enough triangles for the whole hall with its props and some ground.
constexpr size_t wholeHall = 250001;

// The second point lies 1 further along -z than the first: at(0, 0, 2.5, 15) pairs (0, 2.5, 15)
// with (0, 2.5, 14).
scenegen::CameraKey at(float seconds, float x, float y, float z)
{
    return {seconds, {x, y, z}, {x, y, z - 1.0f}, 50.0f};
}

} // namespace

TEST(Procedural, GeometryHasExactlyTheAskedCountWithWholeAttributes)
{
    // Materials are stored per triangle but normals, tangents and uvs per corner, so 5000
    // triangles need 5000 materials and 15000 of each of the others.
    for (size_t count : {size_t(1), size_t(5000), wholeHall})
    {
        SCOPED_TRACE(count);
        const TriangleSoup soup = makeStaticGeometry(count, path);
        EXPECT_EQ(soup.triangles.size(), count);
        EXPECT_EQ(soup.materials.size(), count);
        EXPECT_EQ(soup.normals.size(), 3 * count);
        EXPECT_EQ(soup.tangents.size(), 3 * count);
        EXPECT_EQ(soup.uvs.size(), 3 * count);
        for (uint32_t m : soup.materials)
            ASSERT_LT(m, uint32_t(generatedMaterialCount));
    }
}

TEST(Procedural, SameBytesOnEveryRun)
{
    const TriangleSoup a = makeStaticGeometry(30000, path), b = makeStaticGeometry(30000, path);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE(a.triangles[i].a == b.triangles[i].a && a.triangles[i].c == b.triangles[i].c) << i;
    const MaterialSet m1 = makeMaterials(), m2 = makeMaterials();
    EXPECT_EQ(m1.diffuse, m2.diffuse);
    EXPECT_EQ(m1.normal, m2.normal);
    EXPECT_EQ(makeSkyFaces(), makeSkyFaces());
}

TEST(Procedural, MaterialsPointIntoTheirAtlasesAndMaskOnlyWhereMasked)
{
    const MaterialSet set = makeMaterials();
    ASSERT_EQ(set.materials.size(), size_t(generatedMaterialCount));
    // Only whole rows make the division below a true height for the bounds checks.
    ASSERT_EQ(set.diffuse.size() % atlasWidth, 0u);
    const int rows = int(set.diffuse.size() / atlasWidth);
    EXPECT_EQ(set.mask.size(), set.diffuse.size());
    for (size_t m = 0; m < set.materials.size(); ++m)
    {
        const RtMaterial& material = set.materials[m];
        // The lamp has a region of zero width and shines by its emission instead, so the atlas
        // checks don't apply to it.
        if (m == lampGlow)
        {
            EXPECT_EQ(material.region[2], 0);
            EXPECT_GT(material.emission.x, 0.0f);
            continue;
        }
        EXPECT_LE(material.region[0] + material.region[2], atlasWidth);
        EXPECT_LE(material.region[1] + material.region[3], rows);
        // Count cut-out texels in the material's region.
        size_t empty = 0;
        // The region holds left, top, width and height in texels, and the mask is stored row by
        // row. A texel counts as cut out when its top byte is 0.
        for (int y = 0; y < material.region[3]; ++y)
            for (int x = 0; x < material.region[2]; ++x)
                empty += (set.mask[size_t(material.region[1] + y) * atlasWidth + material.region[0] + x] >>
                          24) == 0;
        if (m == foliage)
            EXPECT_GT(empty, 0u);
        else
            EXPECT_EQ(empty, 0u);
    }
}

TEST(Procedural, SkyIsBrightAboveAndHazyBelow)
{
    const auto faces = makeSkyFaces();
    ASSERT_EQ(faces.size(), 6u);
    for (const auto& face : faces)
        ASSERT_EQ(face.size(), size_t(skySize) * skySize);
    // Adds the three low bytes with equal weight, giving 0 to 765, and leaves the top byte out.
    auto luminance = [](uint32_t t) { return (t & 0xff) + (t >> 8 & 0xff) + (t >> 16 & 0xff); };
    const int centre = skySize / 2 * skySize + skySize / 2;
    EXPECT_GT(luminance(faces[2][centre]), luminance(faces[3][centre]));
}

// Props and plant cards are drawn where they keep clear of the camera, so its eye never enters
// one; a fixed part of the hall in the camera's way, or a path that leaves the props no room, is
// refused.
TEST(Procedural, KeepsEveryTriangleClearOfTheCameraPath)
{
    // Up and down the aisle 2 apart, low: no sphere finds a place 1.5 from it.
    std::vector<scenegen::CameraKey> rows;
    // Each row runs the opposite way to the one before, since -110 - from swaps the two ends: row
    // 0 goes from z = 20 to -130 at x = -8, row 1 from -130 back to 20 at x = -6. The times run on
    // from 0 to 17 without a gap.
    for (int k = 0; k < 9; ++k)
    {
        const float x = -8.0f + 2.0f * float(k);
        const float from = k % 2 ? -130.0f : 20.0f;
        rows.push_back(at(float(2 * k), x, 1.5f, from));
        rows.push_back(at(float(2 * k + 1), x, 1.5f, -110.0f - from));
    }
    const struct
    {
        const char* what;
        std::vector<scenegen::CameraKey> path;
        // How the refusal starts, or nothing when the geometry is made.
        std::string refusal;
    } cases[] = {
        {"the generated scene's camera", path, ""},
        {"straight down the aisle at eye height",
         {at(0.0f, 0.0f, 2.5f, 15.0f), at(56.0f, 0.0f, 2.5f, -125.0f)},
         ""},
        {"through a column",
         {at(0.0f, 12.0f, 5.0f, -125.0f), at(10.0f, 12.0f, 5.0f, -115.0f)},
         "Generated triangle "},
        {"along the whole aisle", rows, "No place for a sphere"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!c.refusal.empty())
        {
            try
            {
                makeStaticGeometry(wholeHall, c.path);
                // Reached only when nothing was thrown, which is the failure here.
                ADD_FAILURE() << "made";
            }
            catch (const std::invalid_argument& e)
            {
                // rfind with position 0 can match only at the start, so this is a prefix test and
                // the rest of the message may vary.
                EXPECT_EQ(std::string(e.what()).rfind(c.refusal, 0), 0u) << e.what();
            }
            continue;
        }
        const TriangleSoup soup = makeStaticGeometry(wholeHall, c.path);
        size_t near = 0;
        for (const Triangle& t : soup.triangles)
        {
            // The box starts as the single point a and grows to take in b and c. It encloses the
            // whole triangle, so a box that is clear means the triangle is clear too.
            scenegen::ObjectBox box{"", t.a, t.a};
            for (const Vec3* corner : {&t.b, &t.c})
                for (int i = 0; i < 3; ++i)
                {
                    box.lo[i] = std::min(box.lo[i], (*corner)[i]);
                    box.hi[i] = std::max(box.hi[i], (*corner)[i]);
                }
            try
            {
                // One box per call, so that each throw counts exactly one triangle and the loop
                // goes on to the next.
                scenegen::requireClearPath(c.path, {box});
            }
            catch (const std::invalid_argument&)
            {
                ++near;
            }
        }
        EXPECT_EQ(near, 0u);
    }
}
