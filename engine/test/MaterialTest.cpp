/*
 * Checks a material as a plain object, without files, and the lookups that turn words of material
 * files into type codes, texture slots and variant indices. expectDefaults() serves both a new
 * material and one after resetToDefaults(), so it covers just the fields that a reset restores.
 * Texture numbers, switches and engineDefines outlast a reset and are checked apart from it.
 * CountedTexture counts deletions, which shows what a material owns and what it merely points to.
 */
#include "engine/materials/Material.h"

#include "engine/materials/MaterialNames.h"
#include "engine/scene/Hooks.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{

// Counts its own deletions, so a test sees which textures a material deletes.
class CountedTexture : public QXE::Texture
{
public:
    explicit CountedTexture(int& deletedCount) : Texture(nullptr, false), deleted(deletedCount) {}
    ~CountedTexture() override { ++deleted; }
    int reservedStatusA() override { return -1; }
    int commit() override { return 0; }
    int releaseImage() override { return 0; }
    int reservedStatusB() override { return -1; }
    int reservedStatusC() override { return 0; }
    // A reference to the test's counter, written by the destructor, so the counter has to outlive
    // each texture.
    int& deleted;
};

// Builds a track of one node with a default segment; the tests need no more than a pointer that is
// not null, so that clearing it shows.
std::unique_ptr<QXE::TrackNode> leaf()
{
    auto node = std::make_unique<QXE::TrackNode>();
    node->segment = std::make_unique<QXE::TrackSegment>();
    return node;
}

void expectDefaults(const QXE::Material& m)
{
    EXPECT_EQ(m.materialType, 0);
    for (QXE::Texture* t : m.textures)
        EXPECT_EQ(t, nullptr);
    EXPECT_EQ(m.arrayTexture, nullptr);
    EXPECT_EQ(m.diffuseIntensity, 1.0f);
    EXPECT_EQ(m.specularIntensity, 0.0f);
    EXPECT_EQ(m.reflectIntensity, 0.0f);
    EXPECT_EQ(m.specularExponent, 1.0f);
    EXPECT_EQ(m.transparency, 0.0f);
    EXPECT_EQ(m.tessellationScale, 1.0f);
    EXPECT_EQ(m.tessellationBias, 0.0f);
    for (int i = 0; i < QXE::shaderVariantCount; ++i)
    {
        EXPECT_EQ(m.shaderNames[i], "");
        EXPECT_TRUE(m.defines[i].empty());
    }
    EXPECT_EQ(m.fresnelIntensity, 0.0f);
    EXPECT_EQ(m.fresnelExponent, 0.0f);
    EXPECT_EQ(m.fresnelColorBoost, 0.0f);
    EXPECT_FALSE(m.billboard);
    EXPECT_FALSE(m.twoSided);
    // The one flag here that starts as true, so the reset test has to set it to false to see it
    // restored.
    EXPECT_TRUE(m.shadowCaster);
    EXPECT_FALSE(m.shadowOnly);
    EXPECT_FALSE(m.transparent);
    EXPECT_FALSE(m.auxiliaryFlag);
    EXPECT_FALSE(m.reflective);
    EXPECT_EQ(m.anisotropy, 0);
    EXPECT_EQ(m.uAnimationTrack, nullptr);
    EXPECT_EQ(m.vAnimationTrack, nullptr);
}

} // namespace

TEST(EngineMaterial, StartsWithItsDefaults)
{
    // createMaterial() hands over a raw pointer that the caller has to delete, hence the
    // unique_ptr.
    const std::unique_ptr<QXE::Material> m(QXE::createMaterial("rock"));
    EXPECT_EQ(m->type, QXE::MATERIAL);
    EXPECT_EQ(m->name, "rock");
    expectDefaults(*m);
    for (int slot = 0; slot < QXE::textureSlotCount; ++slot)
    {
        EXPECT_EQ(m->textureParams[slot][0], 0.0f);
        EXPECT_EQ(m->textureParams[slot][1], 0.0f);
        EXPECT_FALSE(m->textureSwitches[slot][0]);
        EXPECT_FALSE(m->textureSwitches[slot][1]);
    }
    EXPECT_TRUE(m->engineDefines.empty());
    // The optional operations do nothing on a plain material.
    m->startVideo("videos/clip.ogv");
    m->updateVideo(1.5f);
    expectDefaults(*m);
}

TEST(EngineMaterial, ResetDeletesOwnedPartsAndClearsSlots)
{
    // Declared before the textures and the material, so it is destroyed after everything that
    // counts into it.
    int deleted = 0;
    // Lives on the stack and belongs to the test. It is declared before the material, so the
    // material's pointers to it stay valid for as long as the material exists.
    CountedTexture slotTexture(deleted);
    QXE::Material m("water");
    m.materialType = 2;
    m.textures[0] = &slotTexture;
    // The same texture sits in the first and the last slot, so a material that deleted its slots
    // would raise the count above 1.
    m.textures[12] = &slotTexture;
    m.arrayTexture = std::make_unique<CountedTexture>(deleted);
    m.uAnimationTrack = leaf();
    m.vAnimationTrack = leaf();
    m.textureParams[3][1] = 0.5f;
    m.textureSwitches[3][0] = true;
    m.engineDefines.insert("FOG");
    m.defines[1].insert("WAVES");
    m.shaderNames[2] = "water.shader";
    m.diffuseIntensity = 3.0f;
    m.shadowCaster = false;
    m.anisotropy = 8;

    m.resetToDefaults();
    expectDefaults(m);
    EXPECT_EQ(deleted, 1); // the array texture only; slot textures belong to the handler
    // The reset leaves the numbers, switches and engineDefines alone, so code that reuses a
    // material must clear them itself.
    EXPECT_EQ(m.textureParams[3][1], 0.5f);
    EXPECT_TRUE(m.textureSwitches[3][0]);
    EXPECT_EQ(m.engineDefines.count("FOG"), 1u);

    // Destruction deletes the array texture too.
    {
        // The material dies at the end of this inner block, which takes the count from 1 to 2
        // before the check below.
        QXE::Material owner("glass");
        owner.arrayTexture = std::make_unique<CountedTexture>(deleted);
    }
    EXPECT_EQ(deleted, 2);
}

TEST(EngineMaterialNames, MaterialTypesMatchWholeNamesExactly)
{
    // First and last codes, the spelling "omilight" as scene files write it, and the pairs whose
    // order is easy to swap.
    const struct
    {
        const char* name;
        std::int32_t code;
    } rows[] = {{"default", 0},           {"omilight", 7},           {"shadow_caster0", 8},
                {"shadow_receiver1", 11}, {"planar_reflection", 12}, {"xray", 17}};
    for (const auto& row : rows)
    {
        // No row has the code -5, so a lookup that returned true without storing its result would
        // be noticed.
        std::int32_t found = -5;
        EXPECT_TRUE(QXE::materialTypeFromName(row.name, found)) << row.name;
        EXPECT_EQ(found, row.code) << row.name;
    }
    // Names that differ by case, a blank, a tab, one letter or a missing digit, and the empty
    // name: matching neither trims nor accepts a part.
    for (const char* nearMiss :
         {"XRAY", "Xray", "glass ", " glass", "omnilight", "shadow_caster", "", "sky\t"})
    {
        // A failed lookup must leave the output as it was, so a caller can put a default there
        // beforehand and keep it.
        std::int32_t kept = 77;
        EXPECT_FALSE(QXE::materialTypeFromName(nearMiss, kept)) << nearMiss;
        EXPECT_EQ(kept, 77);
    }
}

TEST(EngineMaterialNames, TextureSlotsAcceptEachOfTheirNames)
{
    // A slot of three names, the plain "textureN" form at both ends, and the last auxiliary slot.
    const struct
    {
        const char* name;
        int slot;
    } rows[] = {{"color", 0},    {"texture0", 0}, {"mask", 2},  {"specular", 2},
                {"texture2", 2}, {"emission", 4}, {"aux7", 12}, {"texture12", 12}};
    for (const auto& row : rows)
    {
        int slot = -1;
        EXPECT_TRUE(QXE::textureSlotFromName(row.name, slot)) << row.name;
        EXPECT_EQ(slot, row.slot) << row.name;
    }
    // texture13 and aux8 lie one past the last slot, 12; the others miss by case, spelling, a
    // missing number or a trailing blank.
    for (const char* nearMiss : {"Color", "texture13", "aux8", "colour", "texture", "normal "})
    {
        int kept = 99;
        EXPECT_FALSE(QXE::textureSlotFromName(nearMiss, kept)) << nearMiss;
        EXPECT_EQ(kept, 99);
    }
}

TEST(EngineMaterialNames, ShaderAndDefineVariants)
{
    // A name without a number means index 0, the same as with "0", and -1 means no match. Each
    // name goes through both lookups, so a shader name must not count as a define name or the
    // reverse. The valid indices 0 to 2 are those of shaderNames and defines, and "shader3" is the
    // first beyond them.
    const struct
    {
        const char* name;
        int shader;
        int define;
    } cases[] = {
        {"shader", 0, -1},   {"shader0", 0, -1}, {"shader1", 1, -1}, {"shader2", 2, -1},
        {"define", -1, 0},   {"define0", -1, 0}, {"define1", -1, 1}, {"define2", -1, 2},
        {"shader3", -1, -1}, {"Define", -1, -1}, {"", -1, -1},       {"defines", -1, -1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(QXE::shaderIndex(c.name), c.shader) << c.name;
        EXPECT_EQ(QXE::defineSetIndex(c.name), c.define) << c.name;
    }
}
