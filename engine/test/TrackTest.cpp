/*
 * Checks animation tracks from the file to the evaluated value. A track is a binary tree whose
 * inner nodes hold a key and whose leaves hold a segment. The file tests build a tree with the
 * scenegen writer, load its bytes with loadTrack and compare the two, or damage the bytes and
 * expect no tree at all. The later tests build nodes by hand and call evaluateTrack, slerp and
 * destroyTrack on them, with a second, differently computed slerp as the reference.
 */
#include "engine/graph/Track.h"

#include "engine/files/File.h"
#include "engine/test/EngineTesting.h"
#include "tools/scenegen/format/TrackWriter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using QXE::TrackNode;
using scenegen::TrackSegmentRecord;
using scenegen::TrackTree;

namespace
{

// Builds a writer record. Both vectors must hold at least four values, as the loop reads four from
// each.
TrackSegmentRecord segment(std::int32_t kind, float start, float inverseDuration, std::vector<float> a,
                           std::vector<float> b)
{
    TrackSegmentRecord s;
    s.kind = kind;
    s.start = start;
    // The end follows from the inverse duration: start 1.5 with 0.25 gives 1.5 + 4 = 5.5. Zero
    // would divide by zero, so such a segment ends where it starts.
    s.end = inverseDuration != 0.0f ? start + 1.0f / inverseDuration : start;
    s.inverseDuration = inverseDuration;
    for (int i = 0; i < 4; ++i)
    {
        s.a[i] = a[i];
        s.b[i] = b[i];
    }
    // The two constants differ from each other for every kind but 0, so fields read in the wrong
    // order would show up in the comparison.
    s.c1 = 0.25f * static_cast<float>(kind);
    s.c2 = 0.5f * static_cast<float>(kind);
    return s;
}

// A step segment whose value names the leaf.
TrackSegmentRecord marker(float value)
{
    return segment(QXE::STEP, 0.0f, 1.0f, {value, value, value, value}, {0, 0, 0, 0});
}

// A balanced tree over [0, leaves) with leaf i covering [i, i + 1); the kinds cycle through
// all six and one no kind knows.
std::unique_ptr<TrackTree> balanced(int first, int leaves)
{
    if (leaves == 1)
    {
        // With at least seven leaves every listed kind occurs, as the kind follows from the leaf's
        // index modulo 7.
        const std::int32_t kinds[] = {0, 1, 2, 3, 4, 5, 9};
        const float v = static_cast<float>(first);
        return TrackTree::leaf(segment(kinds[first % 7], v, 1.0f, {v, v + 0.5f, 0, 1}, {v + 1.0f, v, 0, 1}));
    }
    const int half = leaves / 2;
    // The key is the first time that belongs to the right half. Five leaves from 0 split at 2,
    // with [0, 2) on the left and [2, 5) on the right.
    return TrackTree::inner(static_cast<float>(first + half), balanced(first, half),
                            balanced(first + half, leaves - half));
}

// A left spine: levels - 1 inner nodes, the one at depth d split at levels - d with a leaf of
// that value on its right, so leaf k covers [k, k + 1).
std::unique_ptr<TrackTree> spine(int levels)
{
    // Built from the bottom up in a loop. For three levels, leaf 0 is first joined with leaf 1
    // under key 1, and the result then with leaf 2 under key 2, which becomes the root.
    auto node = TrackTree::leaf(marker(0.0f));
    for (int depth = levels - 1; depth >= 1; --depth)
    {
        const float key = static_cast<float>(levels - depth);
        node = TrackTree::inner(key, std::move(node), TrackTree::leaf(marker(key)));
    }
    return node;
}

void expectSameTree(const TrackTree& written, const TrackNode* read)
{
    ASSERT_NE(read, nullptr);
    // The pairs still to be compared are kept in a list and not on the call stack, so even the
    // deepest spine is compared without recursion.
    std::vector<std::pair<const TrackTree*, const TrackNode*>> pending{{&written, read}};
    while (!pending.empty())
    {
        const auto [w, r] = pending.back();
        pending.pop_back();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(w->key, r->key);
        // The shape has to agree before the children are followed. A failed ASSERT leaves this
        // helper at once, so the lines below never use a missing child.
        ASSERT_EQ(!w->left, r->isLeaf());
        if (w->left)
        {
            EXPECT_EQ(r->segment, nullptr);
            pending.emplace_back(w->left.get(), r->left.get());
            pending.emplace_back(w->right.get(), r->right.get());
            continue;
        }
        ASSERT_NE(r->segment, nullptr);
        EXPECT_EQ(r->right, nullptr);
        const QXE::TrackSegment& s = *r->segment;
        EXPECT_EQ(s.kind, w->segment.kind);
        EXPECT_EQ(s.start, w->segment.start);
        EXPECT_EQ(s.end, w->segment.end);
        EXPECT_EQ(s.inverseDuration, w->segment.inverseDuration);
        EXPECT_EQ(s.c1, w->segment.c1);
        EXPECT_EQ(s.c2, w->segment.c2);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(s.a[i], w->segment.a[i]);
            EXPECT_EQ(s.b[i], w->segment.b[i]);
        }
    }
}

// Quaternions as (x, y, z, w) in double precision.
struct Q
{
    double x, y, z, w;
};

// The Hamilton product, with b applied first and a second. The order matters, as the product is
// not commutative.
Q mul(const Q& a, const Q& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// a x (a^-1 b)^t along the shorter arc: the slerp definition, computed another way.
Q referenceSlerp(Q a, Q b, double t)
{
    // A quaternion and its negative stand for the same rotation. A negative dot product means that
    // the longer way round would be taken, so a changes its sign.
    if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0.0)
        a = {-a.x, -a.y, -a.z, -a.w};
    // The inverse is taken as the conjugate, which holds only for unit quaternions.
    const Q d = mul({-a.x, -a.y, -a.z, a.w}, b);
    const double s = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const double angle = std::atan2(s, d.w);
    // d holds the axis times the sine of the half angle, and k replaces that sine by the one of
    // the scaled angle. From 0 to 90 degrees about z at t = 0.5, s is 0.7071 and k is 0.3827 /
    // 0.7071 = 0.5412, which gives z = 0.3827, a turn of 45 degrees. With equal inputs s is 0, and
    // k = 0 avoids the division.
    const double k = s > 0.0 ? std::sin(t * angle) / s : 0.0;
    return mul(a, {d.x * k, d.y * k, d.z * k, std::cos(t * angle)});
}

Q axisAngle(double x, double y, double z, double degrees)
{
    // The axis may have any length but zero, since it is divided by its length.
    const double l = std::sqrt(x * x + y * y + z * z);
    // Quaternions use half the angle, so the divisor is 360 and not 180: 90 degrees become pi / 4.
    const double h = degrees * M_PI / 360.0;
    return {x / l * std::sin(h), y / l * std::sin(h), z / l * std::sin(h), std::cos(h)};
}

class TrackFile : public enginetest::DataFolder
{
protected:
    // Writes the bytes and loads them either through AssetFile or through File, which has to be
    // opened first. The result is null when the loader rejects the content. EXPECT is used because
    // ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<TrackNode> load(const std::string& name, const std::string& bytes, bool inMemory = true)
    {
        write(name, bytes);
        std::unique_ptr<TrackNode> slot;
        if (inMemory)
        {
            QXE::AssetFile file(files, name);
            EXPECT_EQ(file.getError(), 0);
            QXE::loadTrack(slot, file);
        }
        else
        {
            QXE::File file(files, name, QXE::File::READ);
            file.open();
            EXPECT_EQ(file.getError(), 0);
            QXE::loadTrack(slot, file);
        }
        return slot;
    }

    enginetest::RecordingOS os;
};

// Stops loading after a number of running checks.
class StoppingOS : public enginetest::RecordingOS
{
public:
    // The first "allowed" calls return true and all later ones false. The counter goes on rising,
    // so it must be set back before the object is used for another load.
    bool isRunning() override { return checks++ < allowed; }
    int allowed = 0;
    int checks = 0;
};

} // namespace

TEST_F(TrackFile, RoundTripsSingleLeavesOfEveryKind)
{
    // 17 is not a known kind. The loader still keeps it as it is and leaves no note, so unknown
    // kinds are not a reason for rejection.
    for (std::int32_t kind : {0, 1, 2, 3, 4, 5, 17})
    {
        const auto tree = TrackTree::leaf(segment(kind, 1.5f, 0.25f, {1, 2, 3, 4}, {5, 6, 7, 8}), 42.0f);
        const std::string bytes = scenegen::trackBytes(*tree);
        EXPECT_EQ(bytes.size(), scenegen::trackLeafBytes);
        for (bool inMemory : {true, false})
        {
            const auto read = load("single.track", bytes, inMemory);
            expectSameTree(*tree, read.get());
        }
    }
    EXPECT_TRUE(os.notes.empty());
}

TEST_F(TrackFile, RoundTripsDeepTrees)
{
    const auto wide = balanced(0, 700);
    const std::string wideBytes = scenegen::trackBytes(*wide);
    // 700 leaves need 699 inner nodes. Each of the 1399 nodes takes 5 bytes and each leaf another
    // 56 for its segment, 46195 bytes in all.
    EXPECT_EQ(wideBytes.size(), 5 * (2 * 700 - 1) + 56 * 700u);
    expectSameTree(*wide, load("wide.track", wideBytes).get());

    // The deepest tree the bound lets through.
    const auto deep = spine(QXE::maxTrackDepth);
    const auto read = load("deep.track", scenegen::trackBytes(*deep));
    expectSameTree(*deep, read.get());
    float out[4] = {};
    // 0.5 lies below every key, so the search goes left down to the very bottom of the spine.
    // 500.5 turns off to the right at key 500.
    QXE::evaluateTrack(out, read.get(), 0.5f, 0.0f);
    EXPECT_EQ(out[0], 0.0f);
    QXE::evaluateTrack(out, read.get(), 500.5f, 0.0f);
    EXPECT_EQ(out[0], 500.0f);
    EXPECT_TRUE(os.notes.empty());
}

TEST_F(TrackFile, RejectsEveryShortenedFileWhole)
{
    const std::string bytes = scenegen::trackBytes(*balanced(0, 5));
    // Five leaves and four inner nodes: 9 * 5 + 5 * 56 = 325 bytes. Every length from 0 to 324 is
    // tried, so the cut falls into node headers as well as into segments.
    ASSERT_EQ(bytes.size(), 5 * 9 + 56 * 5u);
    for (std::size_t length = 0; length < bytes.size(); ++length)
        for (bool inMemory : {true, false})
        {
            SCOPED_TRACE(length);
            os.notes.clear();
            // No partial tree may come back, and the note must name the file.
            EXPECT_EQ(load("cut.track", bytes.substr(0, length), inMemory), nullptr);
            EXPECT_TRUE(os.noted("cut.track"));
        }
}

TEST_F(TrackFile, RejectsNestingPastTheBound)
{
    // One level more than the deepest tree that the round trip above accepts.
    EXPECT_EQ(load("spine.track", scenegen::trackBytes(*spine(QXE::maxTrackDepth + 1))), nullptr);
    EXPECT_TRUE(os.noted("spine.track"));

    // Inner nodes only, far deeper than any stack could take unbounded.
    std::string inner;
    for (int i = 0; i < 200000; ++i)
        inner.append("\0\0\0\0\0", 5);
    // The length has to be given, because append would otherwise take the zero bytes for the end
    // of the string and add nothing.
    os.notes.clear();
    EXPECT_EQ(load("endless.track", inner), nullptr);
    EXPECT_TRUE(os.noted("endless.track"));
}

TEST_F(TrackFile, StopRequestLeavesTheRestEmpty)
{
    StoppingOS stopping;
    const std::string bytes = scenegen::trackBytes(*balanced(0, 4));
    write("stopped.track", bytes);

    stopping.allowed = 3; // the root, its left node and that node's left leaf
    std::unique_ptr<TrackNode> slot;
    QXE::AssetFile file(files, "stopped.track");
    QXE::loadTrack(slot, file);
    // Nodes are read parent first and left before right. Unlike a shortened file, a stopped load
    // keeps the part it has read and leaves no note, so the caller gets a tree with empty places.
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->left, nullptr);
    ASSERT_NE(slot->left->left, nullptr);
    EXPECT_NE(slot->left->left->segment, nullptr);
    EXPECT_EQ(slot->left->right, nullptr);
    EXPECT_EQ(slot->right, nullptr);
    EXPECT_TRUE(stopping.notes.empty());

    // Before the first node the slot keeps what it held.
    stopping.allowed = 0;
    stopping.checks = 0;
    QXE::AssetFile again(files, "stopped.track");
    auto* held = slot.get();
    QXE::loadTrack(slot, again);
    EXPECT_EQ(slot.get(), held);
}

TEST(EngineTrack, DescendsRightAtAndAfterTheKey)
{
    auto root = std::make_unique<TrackNode>();
    root->key = 1.0f;
    root->left = std::make_unique<TrackNode>();
    root->left->segment = std::make_unique<QXE::TrackSegment>();
    root->left->segment->a[0] = 10.0f;
    root->right = std::make_unique<TrackNode>();
    root->right->segment = std::make_unique<QXE::TrackSegment>();
    root->right->segment->a[0] = 20.0f;

    // The key is compared with the time minus the start. 3.0 - 2.0 = 1.0 meets the key exactly and
    // goes right, while 2.999 - 2.0 stays just below it and goes left. Times before the start go
    // left too.
    const struct
    {
        float time;
        float start;
        float expected;
    } cases[] = {{0.999f, 0.0f, 10.0f}, {1.0f, 0.0f, 20.0f},   {1.001f, 0.0f, 20.0f},
                 {3.0f, 2.0f, 20.0f},   {2.999f, 2.0f, 10.0f}, {-5.0f, 0.0f, 10.0f}};
    for (const auto& c : cases)
    {
        float out[4] = {};
        QXE::evaluateTrack(out, root.get(), c.time, c.start);
        EXPECT_EQ(out[0], c.expected) << c.time << " - " << c.start;
    }
}

TEST(EngineTrack, KindsWriteTheirComponentsAndExtrapolate)
{
    const float a[4] = {1, 2, 3, 4};
    const float b[4] = {5, 6, 7, 8};
    // Output components that a kind does not write must still hold this value afterwards.
    const float preset = 9.0f;
    // The segment runs from 1 to 3, so t is (time - 1) * 0.5. Time 2 gives 0.5 and a first
    // component of 1 + 4 * 0.5 = 3. Time 0 would give -0.5 and is held at 0, but time 5 gives 2
    // and runs on to 9. Kind 1 copies a and returns -1, and the unknown kind 8 writes nothing but
    // still returns t.
    const struct
    {
        std::int32_t kind;
        float time;
        float expected[4];
        float returned;
    } cases[] = {
        {0, 2.0f, {1, 2, 3, 4}, 0.5f},
        {1, 2.0f, {1, 2, 3, 4}, -1.0f},
        {2, 2.0f, {3, preset, preset, preset}, 0.5f},
        {3, 2.0f, {3, 4, 5, preset}, 0.5f},
        {5, 2.0f, {3, 4, 5, preset}, 0.5f},
        {8, 2.0f, {preset, preset, preset, preset}, 0.5f},
        // Before the start: t = 0.
        {3, 0.0f, {1, 2, 3, preset}, 0.0f},
        {2, -4.0f, {1, preset, preset, preset}, 0.0f},
        // Past the end: t = 2 extrapolates.
        {3, 5.0f, {9, 10, 11, preset}, 2.0f},
        {5, 5.0f, {9, 10, 11, preset}, 2.0f},
        {1, 50.0f, {1, 2, 3, 4}, -1.0f},
    };
    for (const auto& c : cases)
    {
        TrackNode leaf;
        leaf.segment = std::make_unique<QXE::TrackSegment>();
        QXE::TrackSegment& s = *leaf.segment;
        s.kind = c.kind;
        s.start = 1.0f;
        s.end = 3.0f;
        s.inverseDuration = 0.5f;
        // Large values on purpose: if one of these kinds used the two constants, its result would
        // be far off the expected one.
        s.c1 = 100.0f;
        s.c2 = -100.0f;
        std::copy(a, a + 4, s.a);
        std::copy(b, b + 4, s.b);
        float out[4] = {preset, preset, preset, preset};
        EXPECT_FLOAT_EQ(QXE::evaluateTrack(out, &leaf, c.time, 0.0f), c.returned) << "kind " << c.kind;
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out[i], c.expected[i])
                << "kind " << c.kind << " at " << c.time << ", component " << i;
    }
}

TEST(EngineTrack, RotationKindSlerps)
{
    const Q from = axisAngle(0, 1, 0, 30);
    const Q to = axisAngle(1, 0, 1, 100);
    TrackNode leaf;
    leaf.segment = std::make_unique<QXE::TrackSegment>();
    QXE::TrackSegment& s = *leaf.segment;
    s.kind = QXE::ROTATION;
    // The segment lasts one unit, so the time 0.3 used below is also the weight between the two
    // rotations.
    s.inverseDuration = 1.0f;
    const double fromValues[4] = {from.x, from.y, from.z, from.w};
    const double toValues[4] = {to.x, to.y, to.z, to.w};
    for (int i = 0; i < 4; ++i)
    {
        s.a[i] = static_cast<float>(fromValues[i]);
        s.b[i] = static_cast<float>(toValues[i]);
    }
    float out[4] = {};
    QXE::evaluateTrack(out, &leaf, 0.3f, 0.0f);
    const Q expected = referenceSlerp(from, to, 0.3);
    EXPECT_NEAR(out[0], expected.x, 1e-5);
    EXPECT_NEAR(out[1], expected.y, 1e-5);
    EXPECT_NEAR(out[2], expected.z, 1e-5);
    EXPECT_NEAR(out[3], expected.w, 1e-5);
}

TEST(EngineSlerp, MatchesAReferenceSlerp)
{
    // The third pair has half angles of 5 and 150 degrees, and the cosine of their difference of
    // 145 is negative, so the way goes 70 degrees backwards and not 290 forwards. The last pair is
    // almost equal, where the sine that a slerp divides by comes close to zero.
    const struct
    {
        Q a;
        Q b;
    } pairs[] = {
        {axisAngle(0, 0, 1, 0), axisAngle(0, 0, 1, 90)},
        {axisAngle(1, 2, 3, 20), axisAngle(-3, 1, 0.5, 150)},
        {axisAngle(0, 1, 0, 10), axisAngle(0, 1, 0, 300)}, // the shorter arc flips the sign
        {axisAngle(1, 1, 0, 45), axisAngle(1, 1, 0.01, 46)},
    };
    for (const auto& p : pairs)
        for (double t : {0.0, 0.1, 0.5, 0.9, 1.0})
        {
            const float a[4] = {float(p.a.x), float(p.a.y), float(p.a.z), float(p.a.w)};
            const float b[4] = {float(p.b.x), float(p.b.y), float(p.b.z), float(p.b.w)};
            float out[4];
            QXE::slerp(a, b, static_cast<float>(t), out);
            const Q r = referenceSlerp(p.a, p.b, t);
            // Components are compared directly, so the sign counts as well: slerp must negate the
            // same operand as the reference does.
            const double expected[4] = {r.x, r.y, r.z, r.w};
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(out[i], expected[i], 2e-4) << "t " << t << ", component " << i;
        }
}

TEST(EngineSlerp, OppositeQuaternionsTakeLinearWeights)
{
    // b is exactly -a, the same rotation with the other sign. The dot product is -1, a is negated
    // and then equals b, so every weight gives -a. A slerp dividing by the sine of the angle would
    // divide by zero here.
    const float a[4] = {0.0f, 0.6f, 0.0f, 0.8f};
    const float b[4] = {0.0f, -0.6f, 0.0f, -0.8f};
    for (float t : {0.0f, 0.25f, 0.75f, 1.0f})
    {
        float out[4];
        QXE::slerp(a, b, t, out);
        // Adding 0 turns the -0.0 of the zero components into a plain 0.0.
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out[i], -a[i] + 0.0f);
    }
}

TEST(EngineTrack, DestroyFreesTheSubtreesAndKeepsTheNode)
{
    auto root = std::make_unique<TrackNode>();
    TrackNode* node = root.get();
    // A long chain is freed without recursion.
    for (int i = 0; i < 100000; ++i)
    {
        node->left = std::make_unique<TrackNode>();
        node->right = std::make_unique<TrackNode>();
        node->right->segment = std::make_unique<QXE::TrackSegment>();
        node = node->left.get();
    }
    // The root gets a segment in addition to its children, so that one call has to clear all three
    // members.
    root->segment = std::make_unique<QXE::TrackSegment>();
    QXE::destroyTrack(root.get());
    // The node passed in stays alive and still belongs to root; only what hangs below it is gone.
    EXPECT_EQ(root->left, nullptr);
    EXPECT_EQ(root->right, nullptr);
    EXPECT_EQ(root->segment, nullptr);
    // Null is accepted and does nothing.
    QXE::destroyTrack(nullptr);
}
