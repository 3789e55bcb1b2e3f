/*
 * Exercises the scene tree: how a pose at a given time sets matrices, visibility and alpha from
 * parent to child, how nodes are found, moved and deleted, and how they enter and leave their
 * actor's lists. A parent owns its children through unique pointers, and a node built with a
 * parent attaches itself, which is why results of new are often dropped. The tracks are built by
 * hand from constants or two keys, so expected matrices can be worked out on paper. Deletion is
 * observed through node subclasses that write to a log owned by the test.
 */
#include "engine/graph/Node.h"

#include "engine/graph/Actor.h"
#include "engine/graph/Light.h"
#include "engine/graph/Mesh.h"
#include "engine/scene/Hooks.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

using QXE::AnimationContext;
using QXE::Matrix4x4;
using QXE::Node;
using QXE::TrackNode;

namespace
{

// A track whose every time gives the value.
std::unique_ptr<TrackNode> constantTrack(float x, float y = 0.0f, float z = 0.0f, float w = 0.0f)
{
    auto leaf = std::make_unique<TrackNode>();
    leaf->segment = std::make_unique<QXE::TrackSegment>();
    QXE::TrackSegment& s = *leaf->segment;
    // Only the four values of a are filled in. Scalar tracks such as visibility and alpha use the
    // first; an orientation uses all four as x, y, z, w.
    s.kind = QXE::STEP;
    s.a[0] = x;
    s.a[1] = y;
    s.a[2] = z;
    s.a[3] = w;
    return leaf;
}

// Builds a two-key scale track whose y stays 1 while x and z go from first to last. The value
// array must hold keyCount * components floats, here 2 * 3, stored key after key.
std::unique_ptr<QXE::AnimationTrack> scaleKeys(std::int32_t firstMs, std::int32_t lastMs, float first,
                                               float last)
{
    auto track = std::make_unique<QXE::AnimationTrack>();
    track->kind = QXE::AnimationTrack::KEYFRAME_VECTOR;
    track->sequence = std::make_unique<QXE::KeyframeSequence>();
    QXE::KeyframeSequence& s = *track->sequence;
    s.components = 3;
    s.keyCount = 2;
    s.timesMs = std::make_unique<std::int32_t[]>(2);
    s.values = std::make_unique<float[]>(6);
    s.timesMs[0] = firstMs;
    s.timesMs[1] = lastMs;
    const float values[6] = {first, 1.0f, first, last, 1.0f, last};
    std::copy(values, values + 6, s.values.get());
    return track;
}

void expectMatrix(const Matrix4x4& actual, const std::vector<float>& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected[static_cast<std::size_t>(i)], 1e-5) << "element " << i;
}

// Animates the whole tree below root at one time. With previous set, the result goes to the
// previous world matrices and leaves the current ones alone.
void pose(Node& root, std::int32_t timeMs, bool previous = false)
{
    AnimationContext context;
    context.timeMs = timeMs;
    root.animate(previous, context);
}

// Counts how often each node is deleted.
class CountedNode : public Node
{
public:
    CountedNode(const std::string& n, std::int32_t t, Node* p, QXE::Object* a,
                std::map<std::string, int>& log)
        : Node(n, t, p, a), deletions(log)
    {
    }
    // A name not yet in the map starts at 0, so a name missing from it means that node is still
    // alive. The map must outlive the nodes, and is therefore declared before them in the tests.
    ~CountedNode() override { ++deletions[name]; }
    std::map<std::string, int>& deletions;
};

// Gives plain pointers in child order; they own nothing and dangle once the parent lets a child
// die.
std::vector<Node*> childrenOf(const Node& node)
{
    std::vector<Node*> list;
    for (const std::unique_ptr<Node>& child : node.children)
        list.push_back(child.get());
    return list;
}

} // namespace

TEST(EngineNode, WorldMatricesOfAThreeLevelTree)
{
    auto root = std::make_unique<Node>("root", QXE::PLAIN_NODE, nullptr, nullptr);
    root->localMatrix(3, 0) = 1.0f;
    root->localMatrix(3, 1) = 2.0f;
    root->localMatrix(3, 2) = 3.0f;
    root->scale.set(2.0f, 2.0f, 2.0f);

    // Both pose tracks replace the rest matrix and its scale: 90 degrees about z, at (5, 0, 0).
    auto* child = new Node("child", QXE::PLAIN_NODE, root.get(), nullptr);
    child->localMatrix(3, 1) = 40.0f;
    child->scale.set(3.0f, 3.0f, 3.0f);
    const float half = std::sqrt(0.5f);
    child->positionTrack = constantTrack(5.0f, 0.0f, 0.0f);
    child->orientationTrack = constantTrack(0.0f, 0.0f, half, half);

    // The random scale applies from its first key (1 s) on; before, the static scale does.
    auto* grandchild = new Node("grandchild", QXE::PLAIN_NODE, child, nullptr);
    grandchild->localMatrix(3, 1) = 1.0f;
    grandchild->scale.set(1.0f, 1.0f, 1.0f);
    grandchild->randomScaleTrack = scaleKeys(1000, 2000, 2.0f, 4.0f);

    pose(*root, 500);
    // The scale acts before the rest matrix, so the translation (1, 2, 3) is not doubled.
    expectMatrix(root->worldMatrix, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1});
    // Neither the 40 of the rest matrix nor the scale of 3 shows up. The track position goes
    // through the root: (5, 0, 0) * 2 + (1, 2, 3) = (11, 2, 3). The rotation sends x to -y and y
    // to x.
    expectMatrix(child->worldMatrix, {0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 11, 2, 3, 1});
    // Its offset (0, 1, 0) follows the child's turned and scaled y row, (2, 0, 0), giving (13, 2,
    // 3).
    expectMatrix(grandchild->worldMatrix, {0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 13, 2, 3, 1});

    pose(*root, 1500);
    // 1500 ms is halfway between the keys, so the scale is 3 in x and z: -2 becomes -6 and 2
    // becomes 6, while the y row stays as it was.
    expectMatrix(grandchild->worldMatrix, {0, -6, 0, 0, 2, 0, 0, 0, 0, 0, 6, 0, 13, 2, 3, 1});
    // The earlier pose goes to the previous matrices only.
    pose(*root, 500, true);
    expectMatrix(grandchild->previousWorldMatrix, {0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 13, 2, 3, 1});
    expectMatrix(grandchild->worldMatrix, {0, -6, 0, 0, 2, 0, 0, 0, 0, 0, 6, 0, 13, 2, 3, 1});
}

TEST(EngineNode, OnePoseTrackAloneKeepsTheScaledRestMatrix)
{
    Node node("alone", QXE::PLAIN_NODE, nullptr, nullptr);
    node.localMatrix(3, 0) = 7.0f;
    node.scale.set(1.0f, 2.0f, 3.0f);
    // A position track without an orientation track has no effect: the 100s must not appear, and
    // the rest translation of 7 stays.
    node.positionTrack = constantTrack(100.0f, 100.0f, 100.0f);
    pose(node, 0);
    expectMatrix(node.worldMatrix, {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 7, 0, 0, 1});
}

TEST(EngineNode, VisibilityFollowsTracksAndHiddenParents)
{
    // A track value has to be above 0.9 to show the node: 0.9 hides it and 0.91 does not. A hidden
    // parent wins over a child's track of 1, while a visible parent does not override a child's
    // 0.5.
    const struct
    {
        float parentTrack; // below 0: none
        float childTrack;
        bool parentVisible;
        bool childVisible;
    } cases[] = {
        {-1.0f, -1.0f, true, true},  {-1.0f, 0.9f, true, false}, {-1.0f, 0.91f, true, true},
        {0.0f, -1.0f, false, false}, {0.0f, 1.0f, false, false}, {1.0f, 0.5f, true, false},
    };
    for (const auto& c : cases)
    {
        Node parent("parent", QXE::PLAIN_NODE, nullptr, nullptr);
        auto* child = new Node("child", QXE::PLAIN_NODE, &parent, nullptr);
        auto* grandchild = new Node("grandchild", QXE::PLAIN_NODE, child, nullptr);
        if (c.parentTrack >= 0.0f)
            parent.visibilityTrack = constantTrack(c.parentTrack);
        if (c.childTrack >= 0.0f)
            child->visibilityTrack = constantTrack(c.childTrack);
        pose(parent, 0);
        EXPECT_EQ(parent.visible, c.parentVisible);
        EXPECT_EQ(child->visible, c.childVisible);
        // The grandchild has no track, so it takes over whatever its parent ended up with.
        EXPECT_EQ(grandchild->visible, c.childVisible);
    }
}

TEST(EngineNode, AlphaComesFromItsTrack)
{
    Node node("faded", QXE::PLAIN_NODE, nullptr, nullptr);
    pose(node, 0);
    // Without a track a pose gives alpha 0, not 1.
    EXPECT_EQ(node.alpha, 0.0f);
    node.alphaTrack = constantTrack(0.625f);
    pose(node, 0);
    // 0.625 is exact in binary, so comparing with equality is fine.
    EXPECT_EQ(node.alpha, 0.625f);
}

TEST(EngineNode, FlickeringLightIsDarkAboutAQuarterOfTheTime)
{
    Node root("root", QXE::PLAIN_NODE, nullptr, nullptr);
    QXE::Light* light = QXE::createLight("torch", &root, nullptr);
    light->flicker = true;
    int dark = 0;
    for (int i = 0; i < 10000; ++i)
    {
        pose(root, i);
        dark += light->visible ? 0 : 1;
    }
    // A quarter of 10000 poses is 2500. For independent draws the standard deviation is about 43,
    // so a margin of 500 on either side is hardly ever missed by chance.
    EXPECT_GT(dark, 2000);
    EXPECT_LT(dark, 3000);

    // Under a hidden parent it stays dark whatever it draws.
    root.visibilityTrack = constantTrack(0.0f);
    for (int i = 0; i < 100; ++i)
    {
        // Repeated because one dark pose proves little: a flicker that ignored the parent would
        // light up in about three of four draws.
        pose(root, i);
        EXPECT_FALSE(light->visible);
    }

    // A steady light never flickers.
    root.visibilityTrack.reset();
    light->flicker = false;
    pose(root, 0);
    EXPECT_TRUE(light->visible);
}

TEST(EngineNode, FindsCollectsAndRemoves)
{
    Node root("root", QXE::PLAIN_NODE, nullptr, nullptr);
    auto* a = new Node("a", QXE::PLAIN_NODE, &root, nullptr);
    auto* twinDeep = new QXE::Mesh("twin", a, nullptr);
    auto* b = new QXE::Mesh("b", &root, nullptr);
    auto* twinShallow = new Node("twin", QXE::PLAIN_NODE, b, nullptr);

    // Pre-order: the twin below a is met before the one below b.
    EXPECT_EQ(root.findByName("twin"), twinDeep);
    // The search includes the node it starts from.
    EXPECT_EQ(root.findByName("root"), &root);
    EXPECT_EQ(root.findByName("b"), b);
    EXPECT_EQ(b->findByName("twin"), twinShallow);
    // Names must match in full: case counts, and a trailing space is not trimmed.
    EXPECT_EQ(root.findByName("Twin"), nullptr);
    EXPECT_EQ(root.findByName("twin "), nullptr);

    // The list starts with an entry to show that collecting appends and does not clear. The root
    // is not a mesh, so it does not appear a second time; the meshes follow in pre-order.
    std::vector<Node*> list{&root};
    Node::collectByType(list, &root, QXE::MESH_NODE);
    EXPECT_EQ(list, (std::vector<Node*>{&root, twinDeep, b}));

    // A stranger changes nothing; a child leaves into the caller's hands, without a parent.
    Node stranger("stranger", QXE::PLAIN_NODE, nullptr, nullptr);
    EXPECT_EQ(root.removeChild(&stranger), nullptr);
    EXPECT_EQ(childrenOf(root), (std::vector<Node*>{a, b}));
    // The returned pointer now owns a and the twin below it, and keeps both alive until the end of
    // the test.
    const std::unique_ptr<Node> removed = root.removeChild(a);
    EXPECT_EQ(removed.get(), a);
    EXPECT_EQ(childrenOf(root), (std::vector<Node*>{b}));
    EXPECT_EQ(a->parent, nullptr);
}

TEST(EngineNode, ARemovedOrMovedSubtreeLivesWithItsNewOwner)
{
    std::map<std::string, int> deletions;
    auto oldParent = std::make_unique<CountedNode>("old", QXE::PLAIN_NODE, nullptr, nullptr, deletions);
    auto* moved = new CountedNode("moved", QXE::PLAIN_NODE, oldParent.get(), nullptr, deletions);
    new CountedNode("below", QXE::PLAIN_NODE, moved, nullptr, deletions);
    new CountedNode("stays", QXE::PLAIN_NODE, oldParent.get(), nullptr, deletions);
    Node newParent("new", QXE::PLAIN_NODE, nullptr, nullptr);

    // removeChild hands over ownership and adopt takes it, returning the plain pointer; the
    // subtree below moves along untouched.
    EXPECT_EQ(newParent.adopt(oldParent->removeChild(moved)), moved);
    EXPECT_EQ(moved->parent, &newParent);
    EXPECT_EQ(childrenOf(newParent), (std::vector<Node*>{moved}));
    oldParent.reset();
    // Had the old parent kept any hold on the moved node, moved and below would be counted here
    // too.
    EXPECT_EQ(deletions, (std::map<std::string, int>{{"old", 1}, {"stays", 1}}));
    EXPECT_EQ(newParent.findByName("below")->parent, moved);

    // A node made without a parent joins one by adopt, last among its children.
    Node* adopted =
        newParent.adopt(std::make_unique<CountedNode>("late", QXE::PLAIN_NODE, nullptr, nullptr, deletions));
    EXPECT_EQ(childrenOf(newParent), (std::vector<Node*>{moved, adopted}));
    EXPECT_EQ(adopted->parent, &newParent);
    // Dropping the returned pointer deletes the node together with its subtree. The node named
    // late is still a child of newParent, so it is missing from the counts below.
    newParent.removeChild(moved).reset();
    EXPECT_EQ(deletions, (std::map<std::string, int>{{"below", 1}, {"moved", 1}, {"old", 1}, {"stays", 1}}));
}

TEST(EngineNode, ANodeLeavesTheActorsListsThenItsChildrenGoFirstToLast)
{
    // What each deletion sees: how many meshes the actor still lists, how many children the root
    // still has, and whether the node still had a parent.
    struct Seen
    {
        std::string name;
        std::size_t meshesListed;
        std::size_t rootChildren;
        bool hadParent;
    };
    std::vector<Seen> seen;
    QXE::Actor actor("walker");
    Node* root = nullptr;
    class Recording : public Node
    {
    public:
        Recording(const std::string& n, Node* p, QXE::Actor& a, Node*& r, std::vector<Seen>& log)
            : Node(n, QXE::MESH_NODE, p, &a), filedWith(a), rootOf(r), record(log)
        {
        }
        ~Recording() override
        {
            // This body runs before the Node destructor, so the dying node is still in the actor's
            // list and counts itself. The root's children can be read even while the root's own
            // Node destructor deletes them.
            record.push_back({name, filedWith.meshes.size(), rootOf->children.size(), parent != nullptr});
        }
        QXE::Actor& filedWith;
        // A reference to the test's variable, because the root is constructed before its address
        // can be stored there. It must be set before the first deletion reads it.
        Node*& rootOf;
        std::vector<Seen>& record;
    };
    auto owner = std::make_unique<Recording>("root", nullptr, actor, root, seen);
    root = owner.get();
    for (const char* name : {"first", "second", "third"})
        new Recording(name, root, actor, root, seen);
    ASSERT_EQ(actor.meshes.size(), 4u);

    owner.reset();
    const std::vector<std::string> order{"root", "first", "second", "third"};
    ASSERT_EQ(seen.size(), order.size());
    // Starts at 1 because the root logs itself before anything has been taken down: 4 meshes, 3
    // children. For the first child, the root has left the list and the child has left the root,
    // giving 3 and 2.
    for (std::size_t i = 1; i < seen.size(); ++i)
    {
        EXPECT_EQ(seen[i].name, order[i]);
        // The root and every earlier child have left the lists; the child has left the root's
        // children, and its parent, before it goes.
        EXPECT_EQ(seen[i].meshesListed, 4u - i) << order[i];
        EXPECT_EQ(seen[i].rootChildren, 3u - i) << order[i];
        EXPECT_FALSE(seen[i].hadParent) << order[i];
    }
    EXPECT_TRUE(actor.meshes.empty());
}

TEST(EngineNode, DeletingARootDeletesEveryNodeOnceAndEmptiesTheActor)
{
    std::map<std::string, int> deletions;
    QXE::Actor actor("walker");
    actor.root = std::make_unique<CountedNode>("root", QXE::PLAIN_NODE, nullptr, &actor, deletions);
    Node* root = actor.root.get();
    // The type passed in decides the list, not the class: these are all CountedNode objects, yet
    // they are filed as meshes, lights or emitters. Plain nodes such as the joint go into none of
    // the three.
    auto* mesh = new CountedNode("mesh", QXE::MESH_NODE, root, &actor, deletions);
    new CountedNode("light", QXE::LIGHT, mesh, &actor, deletions);
    // Both emitter types used here end up in the same list, hence the count of 2 below.
    new CountedNode("fire", QXE::EMITTER_FIRST_SCENE, root, &actor, deletions);
    auto* joint = new CountedNode("joint", QXE::PLAIN_NODE, root, &actor, deletions);
    new CountedNode("spark", QXE::EMITTER, joint, &actor, deletions);
    new CountedNode("mesh2", QXE::MESH_NODE, joint, &actor, deletions);

    EXPECT_EQ(actor.meshes.size(), 2u);
    EXPECT_EQ(actor.lights.size(), 1u);
    EXPECT_EQ(actor.emitters.size(), 2u);

    actor.root.reset();
    // Deletions are counted by name, so the seven nodes need seven different names.
    EXPECT_EQ(deletions.size(), 7u);
    for (const auto& [name, count] : deletions)
        EXPECT_EQ(count, 1) << name;
    EXPECT_TRUE(actor.meshes.empty());
    EXPECT_TRUE(actor.lights.empty());
    EXPECT_TRUE(actor.emitters.empty());

    // The actor's own destruction takes its tree and its shader track.
    std::map<std::string, int> more;
    auto second = std::make_unique<QXE::Actor>("second");
    // Here the actor is destroyed with its tree still attached, so the nodes take themselves off
    // its lists while it is going down.
    second->root = std::make_unique<CountedNode>("root", QXE::MESH_NODE, nullptr, second.get(), more);
    new CountedNode("leaf", QXE::LIGHT, second->root.get(), second.get(), more);
    second->shaderTrack = constantTrack(1.0f);
    second.reset();
    EXPECT_EQ(more, (std::map<std::string, int>{{"leaf", 1}, {"root", 1}}));
}

TEST(EngineNode, NodesWithoutAnActorOrWithARoomAreNotFiled)
{
    QXE::Actor actor("a");
    // An Object that is not an actor. A node may refer to it through its actor field, but it is
    // not treated as having lists to join.
    QXE::Object room(QXE::ROOM, "xRoom_01");
    {
        // The inner scope makes both nodes die before the final check, so their destructors are
        // covered for a room and for an unfiled node.
        QXE::Mesh inRoom("wall", nullptr, &room);
        EXPECT_EQ(inRoom.actor, &room);
        Node plain("plain", QXE::PLAIN_NODE, nullptr, &actor);
        EXPECT_TRUE(actor.meshes.empty());
    }
    EXPECT_TRUE(actor.meshes.empty());
}

TEST(EngineNode, PhaseStaysWithinItsRange)
{
    Node root("root", QXE::PLAIN_NODE, nullptr, nullptr);
    // The extremes start at the opposite ends of the range, so the first draw replaces them or
    // equals them.
    int low = 200;
    int high = 0;
    for (int i = 0; i < 10000; ++i)
    {
        auto* node = new Node("n", QXE::PLAIN_NODE, &root, nullptr);
        ASSERT_GE(node->phase, 0);
        // Both ends, 0 and 200, are allowed values.
        ASSERT_LE(node->phase, 200);
        low = std::min(low, node->phase);
        high = std::max(high, node->phase);
    }
    // Spread over the range, not stuck at one value.
    EXPECT_LT(low, 5);
    EXPECT_GT(high, 195);
}

TEST(EngineNode, RandomScaleTrackVariesXAndZOnly)
{
    Node node("glow", QXE::MESH_NODE, nullptr, nullptr);
    // Asks for 22600 keys, 5 ms apart, with a variation of 0.1: x and z lie between 1 - 0.1 and 1,
    // so the node can shrink but not grow beyond its size.
    node.createRandomScaleTrack(22600, 5, 0.1f);
    ASSERT_NE(node.randomScaleTrack, nullptr);
    const QXE::KeyframeSequence& s = *node.randomScaleTrack->sequence;
    EXPECT_EQ(node.randomScaleTrack->kind, QXE::AnimationTrack::KEYFRAME_VECTOR);
    ASSERT_EQ(s.keyCount, 22600);
    EXPECT_EQ(s.components, 3u);
    for (int i = 0; i < s.keyCount; ++i)
    {
        ASSERT_EQ(s.timesMs[i], 5 * i);
        const float* v = s.values.get() + 3 * i;
        ASSERT_GE(v[0], 0.9f);
        ASSERT_LE(v[0], 1.0f);
        // One draw serves both axes, so x and z are equal to the last bit and not just close.
        ASSERT_EQ(v[0], v[2]);
        ASSERT_EQ(v[1], 1.0f);
    }
    // Every track starts its own sequence; a second call keeps the first track.
    Node other("glow2", QXE::MESH_NODE, nullptr, nullptr);
    // Same arguments on another node: the first 30 floats, which are ten keys, must match, so no
    // random state carries over from one track to the next.
    other.createRandomScaleTrack(22600, 5, 0.1f);
    EXPECT_EQ(std::vector<float>(s.values.get(), s.values.get() + 30),
              std::vector<float>(other.randomScaleTrack->sequence->values.get(),
                                 other.randomScaleTrack->sequence->values.get() + 30));
    QXE::AnimationTrack* first = node.randomScaleTrack.get();
    // Different arguments show that the call is ignored when a track exists. The reference s above
    // relies on this too, as it points into the first track.
    node.createRandomScaleTrack(3, 1, 0.5f);
    EXPECT_EQ(node.randomScaleTrack.get(), first);

    std::vector<float> out;
    node.worldMatrix(3, 0) = 4.0f;
    node.appendWorldMatrix(out);
    ASSERT_EQ(out.size(), 16u);
    // Element 12 is row 3, column 0, the x translation set above.
    EXPECT_EQ(out[12], 4.0f);
}
