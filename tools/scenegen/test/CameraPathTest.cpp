/*
 * Checks how near a camera path comes to boxes in the scene. The first two tests use a small
 * hand-made path with a bend and a rest, so the expected distances and times can be worked out by
 * hand: first nearestApproach alone, then requireClearPath, which turns a too small distance into
 * an exception. The last test asks the generated scene for its own keys and boxes and holds them
 * to the same clearance.
 */
#include "tools/scenegen/format/CameraPath.h"

#include "tools/scenegen/format/DravokScene.h"

#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace
{

using scenegen::CameraKey;
using scenegen::ObjectBox;

// Along x for 10 s, a rest, then along z for 10 s.
const std::vector<CameraKey> corner = {
    {0.0f, {0.0f, 0.0f, 0.0f}, {}, 50.0f},
    {10.0f, {10.0f, 0.0f, 0.0f}, {}, 50.0f},
    {12.0f, {10.0f, 0.0f, 0.0f}, {}, 50.0f},
    {22.0f, {10.0f, 0.0f, 10.0f}, {}, 50.0f},
};

// A box with equal corners has no extent, so the distance to it is the plain distance to the
// point.
ObjectBox pointAt(float x, float y, float z)
{
    return {"point", {x, y, z}, {x, y, z}};
}

} // namespace

TEST(CameraPath, NearestApproachFollowsTheEyeFromKeyToKey)
{
    // The second case shows the sum: z runs from 0 to 10 between 12 s and 22 s, so the eye is
    // level with z = 5 at 17 s, 13 - 10 = 3 away. At the bend the eye rests from 10 s to 12 s at
    // the same distance, and the earlier time is expected.
    const struct
    {
        const char* what;
        ObjectBox box;
        float distance;
        float seconds;
    } cases[] = {
        {"above the middle of a segment", pointAt(5.0f, 2.0f, 0.0f), 2.0f, 5.0f},
        {"beside the second segment", pointAt(13.0f, 0.0f, 5.0f), 3.0f, 17.0f},
        {"outside the bend: first there at the key", pointAt(12.0f, 0.0f, -1.0f), std::sqrt(5.0f), 10.0f},
        {"behind the first key, where the eye rests before", pointAt(-3.0f, 4.0f, 0.0f), 5.0f, 0.0f},
        {"past the last key, where it rests after", pointAt(10.0f, 0.0f, 13.0f), 3.0f, 22.0f},
    };
    for (const auto& c : cases)
    {
        const scenegen::Approach a = scenegen::nearestApproach(corner, c.box.lo, c.box.hi);
        EXPECT_NEAR(a.distance, c.distance, 1e-4f) << c.what;
        EXPECT_NEAR(a.seconds, c.seconds, 1e-3f) << c.what;
    }

    // The eye passes 1 below the box and 3 beside it, hence the root of 1 + 9. It is equally near
    // from x = 3 to x = 4, so the time is held to a range and not to one value.
    const scenegen::Approach beside =
        scenegen::nearestApproach(corner, {3.0f, 1.0f, -4.0f}, {4.0f, 2.0f, -3.0f});
    EXPECT_NEAR(beside.distance, std::sqrt(10.0f), 1e-4f) << "a box beside the path: its nearest edge";
    EXPECT_GE(beside.seconds, 3.0f - 1e-3f);
    EXPECT_LE(beside.seconds, 4.0f + 1e-3f);

    const scenegen::Approach through =
        scenegen::nearestApproach(corner, {2.0f, -1.0f, -1.0f}, {3.0f, 1.0f, 1.0f});
    EXPECT_EQ(through.distance, 0.0f) << "the path runs through the box";
    EXPECT_GE(through.seconds, 2.0f);
    EXPECT_LE(through.seconds, 3.0f);

    // A path of one key has no segment, so the key's own position must count: from the origin to
    // (0, 3, 4) is 5.
    const std::vector<CameraKey> still = {corner.front()};
    EXPECT_NEAR(scenegen::nearestApproach(still, {0.0f, 3.0f, 4.0f}, {1.0f, 3.0f, 4.0f}).distance, 5.0f,
                1e-5f);
    // Without a key there is no eye position to measure from, so an exception is expected.
    EXPECT_THROW(scenegen::nearestApproach({}, {}, {}), std::invalid_argument);
}

TEST(CameraPath, RefusesAnObjectNearTheEyeAndNamesIt)
{
    // The boxes are placed relative to the clearance, 0.01 to either side, so the cases stay valid
    // when the constant changes.
    const float c = scenegen::cameraClearance;
    const struct
    {
        ObjectBox box;
        bool refused;
    } cases[] = {
        {{"just outside the clearance", {4.0f, c + 0.01f, -1.0f}, {6.0f, 4.0f, 1.0f}}, false},
        {{"just inside it", {4.0f, c - 0.01f, -1.0f}, {6.0f, 4.0f, 1.0f}}, true},
        {{"round the resting eye", {9.5f, -0.5f, -0.5f}, {10.5f, 0.5f, 0.5f}}, true},
        {{"past the far end", {10.0f - c, 0.0f, 10.0f + c - 0.01f}, {11.0f, 1.0f, 12.0f}}, true},
        {{"far off", {50.0f, 50.0f, 50.0f}, {60.0f, 60.0f, 60.0f}}, false},
    };
    for (const auto& k : cases)
    {
        if (!k.refused)
        {
            EXPECT_NO_THROW(scenegen::requireClearPath(corner, {k.box})) << k.box.name;
            continue;
        }
        // The search from position 0 succeeds only when the message starts with the name, so
        // naming the clear first box would fail here.
        try
        {
            // A clear object before it does not hide it.
            scenegen::requireClearPath(corner, {cases[0].box, k.box});
            ADD_FAILURE() << k.box.name << " is let through";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_EQ(std::string(e.what()).rfind(k.box.name + " comes ", 0), 0u) << e.what();
        }
    }
}

// The generated scene's actors and rooms keep clear of its camera over the whole test; the
// engine's test holds those boxes to the posed meshes.
TEST(CameraPath, GeneratedSceneKeepsItsObjectsClearOfTheCamera)
{
    const scenegen::DravokScene scene;
    const std::vector<ObjectBox> boxes = scene.objectBoxes();
    ASSERT_FALSE(boxes.empty());
    // The loop over the boxes below cannot notice an object that has no box, so a few names are
    // required first.
    for (const char* mesh : {"figure_skin", "crate", "ring", "glow_mesh", "xRoom_02_floor"})
    {
        bool found = false;
        for (const ObjectBox& box : boxes)
            found = found || box.name == mesh;
        EXPECT_TRUE(found) << mesh;
    }
    for (const ObjectBox& box : boxes)
        EXPECT_GE(scenegen::nearestApproach(scene.cameraKeys(), box.lo, box.hi).distance,
                  scenegen::cameraClearance)
            << box.name;
}
