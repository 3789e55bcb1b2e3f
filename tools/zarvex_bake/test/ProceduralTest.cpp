#include "tools/zarvex_bake/Procedural.h"

#include <gtest/gtest.h>

using namespace zarvex;

TEST(Procedural, GeometryHasExactlyTheAskedCountWithWholeAttributes)
{
    for (size_t count : {size_t(1), size_t(5000), size_t(250001)})
    {
        SCOPED_TRACE(count);
        const TriangleSoup soup = makeStaticGeometry(count);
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
    const TriangleSoup a = makeStaticGeometry(30000), b = makeStaticGeometry(30000);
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
    ASSERT_EQ(set.diffuse.size() % atlasWidth, 0u);
    const int rows = int(set.diffuse.size() / atlasWidth);
    EXPECT_EQ(set.mask.size(), set.diffuse.size());
    for (size_t m = 0; m < set.materials.size(); ++m)
    {
        const RtMaterial& material = set.materials[m];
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
    auto luminance = [](uint32_t t) { return (t & 0xff) + (t >> 8 & 0xff) + (t >> 16 & 0xff); };
    const int centre = skySize / 2 * skySize + skySize / 2;
    EXPECT_GT(luminance(faces[2][centre]), luminance(faces[3][centre]));
}
