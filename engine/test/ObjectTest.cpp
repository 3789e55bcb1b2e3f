/*
 * Fixes the numeric codes of the object types and checks how scene objects hold their data. A
 * keyframe sequence starts with no arrays, is filled field by field, and frees its arrays when it
 * is destroyed, even through a pointer to its base Object.
 */
#include "engine/graph/Object.h"

#include "engine/graph/KeyframeSequence.h"

#include <gtest/gtest.h>
#include <memory>

TEST(EngineObject, TypeCodesAreFixed)
{
    // The numbers are written out here so that reordering or inserting an enumerator fails the
    // test.
    const struct
    {
        QXE::ObjectType type;
        int code;
    } cases[] = {
        {QXE::MESH_NODE, 0},       {QXE::ACTOR, 1},
        {QXE::LIGHT, 2},           {QXE::MATERIAL, 3},
        {QXE::PLAIN_NODE, 4},      {QXE::EMITTER_FIRST_SCENE, 5},
        {QXE::EMITTER, 6},         {QXE::KEYFRAME_SEQUENCE, 7},
        {QXE::ANIMATION_TRACK, 8}, {QXE::ROOM, 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(c.type), c.code);
    static_assert(sizeof(QXE::ObjectType) == 4, "a signed 32-bit field");
}

TEST(EngineObject, KeepsTypeAndName)
{
    const std::unique_ptr<QXE::Object> object = std::make_unique<QXE::Object>(QXE::MATERIAL, "stone");
    EXPECT_EQ(object->type, QXE::MATERIAL);
    EXPECT_EQ(object->name, "stone");
}

TEST(EngineKeyframeSequence, StartsEmptyAndOwnsItsArrays)
{
    std::unique_ptr<QXE::Object> empty = std::make_unique<QXE::KeyframeSequence>();
    EXPECT_EQ(empty->type, QXE::KEYFRAME_SEQUENCE);
    EXPECT_EQ(empty->name, "");
    // The downcast is valid because the object was made as a KeyframeSequence just above.
    const auto& sequence = static_cast<const QXE::KeyframeSequence&>(*empty);
    EXPECT_EQ(sequence.cachedKey, 0);
    EXPECT_EQ(sequence.components, 0u);
    EXPECT_EQ(sequence.keyCount, 0);
    EXPECT_EQ(sequence.timesMs, nullptr);
    EXPECT_EQ(sequence.values, nullptr);
    empty.reset(); // frees nothing

    // Filled as a loader fills it, and destroyed through the base.
    auto filled = std::make_unique<QXE::KeyframeSequence>();
    filled->components = 3;
    filled->keyCount = 2;
    filled->timesMs = std::make_unique<std::int32_t[]>(2);
    // One float per component of each key: 2 keys times 3 components is 6.
    filled->values = std::make_unique<float[]>(6);
    // Deleting a KeyframeSequence through an Object pointer is defined only if Object has a
    // virtual destructor.
    std::unique_ptr<QXE::Object> asObject = std::move(filled);
    asObject.reset();
}
