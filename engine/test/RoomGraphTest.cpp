/*
 * Covers how rooms are joined: portals compute their plane and sort two rooms to its sides, links
 * connect pairs of rooms, and a visibility matrix says which room sees which. The fixture fills a
 * handler with named rooms and portals, after which a test calls addPortalLink and setRoomVisible
 * directly or lets applyRoomGraph build the graph chosen by sceneId. Rooms and portals must be in
 * place before that, since the graph finds them by name. Expected totals are link counts and sums
 * of matrix bits.
 */
#include "engine/graph/Portal.h"
#include "engine/graph/XRoom.h"
#include "engine/scene/SceneHandler.h"
#include "engine/test/SceneTesting.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace
{

// The box is centred on x = 0 and y = 1, so for portals facing along z only the middle of minZ and
// maxZ decides the side.
std::unique_ptr<QXE::XRoom> room(const std::string& name, float minZ, float maxZ)
{
    auto r = std::make_unique<QXE::XRoom>(name);
    r->box.minimum.set(-1.0f, 0.0f, minZ);
    r->box.maximum.set(1.0f, 2.0f, maxZ);
    return r;
}

// A handler with rooms of these names (in order, indices set, visibility the identity) and
// portals of those names.
class RoomGraphs : public ::testing::Test
{
protected:
    // Appends to the rooms and portals already there, continuing the indices, but rebuilds the
    // visibility matrix for all rooms, which wipes bits set earlier. A test that calls it
    // repeatedly has to clear the rooms first to start again at index 0.
    void make(const std::vector<std::string>& roomNames, const std::vector<std::string>& portalNames = {})
    {
        for (const std::string& name : roomNames)
        {
            handler.rooms.push_back(std::make_unique<QXE::XRoom>(name));
            handler.rooms.back()->index = static_cast<int>(handler.rooms.size() - 1);
        }
        const std::size_t n = handler.rooms.size();
        handler.roomVisibility.assign(n, std::vector<std::uint8_t>(n, 0));
        for (std::size_t i = 0; i < n; ++i)
            handler.roomVisibility[i][i] = 1;
        for (const std::string& name : portalNames)
            handler.portals.push_back(std::make_unique<QXE::Portal>(name));
    }
    // Entries are 0 or 1, so the sum is the number of ordered room pairs that see each other, each
    // room's view of itself included.
    int visibilityBits() const
    {
        int bits = 0;
        for (const auto& row : handler.roomVisibility)
            for (std::uint8_t b : row)
                bits += b;
        return bits;
    }
    // Reads row a, column b: whether a sees b, which need not hold the other way round. Both rooms
    // must exist, as the results of findRoom are dereferenced.
    bool sees(const std::string& a, const std::string& b) const
    {
        return handler.roomVisibility[static_cast<std::size_t>(handler.findRoom(a)->index)]
                                     [static_cast<std::size_t>(handler.findRoom(b)->index)] == 1;
    }
    // Finds a link whichever way round its rooms are stored, and gives null when the pair has
    // none. Tests that read the portal straight from the result therefore rely on the link being
    // there.
    const QXE::PortalLink* link(const std::string& a, const std::string& b) const
    {
        for (const auto& l : handler.portalLinks)
            if ((l->a->name == a && l->b->name == b) || (l->a->name == b && l->b->name == a))
                return l.get();
        return nullptr;
    }

    enginetest::RecordingOS os;
    enginetest::TestHandler handler;
};

} // namespace

TEST(EnginePortal, PlaneThroughTheFirstThreeVertices)
{
    QXE::Portal p("xPortal1");
    EXPECT_EQ(p.plane.w, 1.0f);
    p.vertices = {{0, 0, 5}, {2, 0, 5}, {2, 3, 5}, {0, 3, 5}};
    // The edges from the first vertex are (2,0,0) and (2,3,0); their cross product (0,0,6)
    // normalises to (0,0,1), and w is minus its dot product with the vertex, -5.
    p.computePlane();
    EXPECT_FLOAT_EQ(p.plane.x, 0.0f);
    EXPECT_FLOAT_EQ(p.plane.y, 0.0f);
    EXPECT_FLOAT_EQ(p.plane.z, 1.0f);
    EXPECT_FLOAT_EQ(p.plane.w, -5.0f);

    QXE::Portal line("line");
    // Both edges point the same way, so their cross product is zero and has no length to divide
    // by; the result must be plain zeros and not NaN.
    line.vertices = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    line.computePlane();
    EXPECT_EQ(line.plane.x, 0.0f);
    EXPECT_EQ(line.plane.y, 0.0f);
    EXPECT_EQ(line.plane.z, 0.0f);
    EXPECT_EQ(line.plane.w, 0.0f) << "collinear vertices: zero normal, d = 0";

    // Fewer than three vertices keep the plane of a new portal.
    for (std::size_t count : {0u, 1u, 2u})
    {
        QXE::Portal few("few");
        few.vertices.assign(count, QXE::Vector3D(1, 2, 3));
        few.computePlane();
        EXPECT_EQ(few.plane.x, 0.0f);
        EXPECT_EQ(few.plane.z, 0.0f);
        EXPECT_EQ(few.plane.w, 1.0f) << count;
    }
}

TEST(EnginePortal, RoomsOrderedByTheSideOfTheirCentre)
{
    QXE::Portal p("xPortal1");
    p.vertices = {{0, 0, 5}, {2, 0, 5}, {2, 3, 5}};
    p.computePlane(); // faces +z at z = 5
    // The centres lie at z = 8, 2 and 8, which puts them 3 in front of, 3 behind and 3 in front of
    // the plane at z = 5.
    const auto ahead = room("ahead", 6, 10), behind = room("behind", 0, 4), alsoAhead = room("also", 7, 9);
    p.assignRooms(ahead.get(), behind.get());
    EXPECT_EQ(p.frontRoom, ahead.get());
    EXPECT_EQ(p.backRoom, behind.get());
    // Swapping the arguments changes nothing: the side of each centre decides, not the order in
    // which the rooms are given.
    p.assignRooms(behind.get(), ahead.get());
    EXPECT_EQ(p.frontRoom, ahead.get());
    EXPECT_EQ(p.backRoom, behind.get());

    QXE::Portal both("both");
    both.vertices = p.vertices;
    both.computePlane();
    // Two rooms on the same side leave the portal without either room, and so does a missing room.
    both.assignRooms(ahead.get(), alsoAhead.get());
    EXPECT_EQ(both.frontRoom, nullptr);
    EXPECT_EQ(both.backRoom, nullptr);
    both.assignRooms(ahead.get(), nullptr);
    EXPECT_EQ(both.frontRoom, nullptr);
}

TEST_F(RoomGraphs, LinkOncePerPairThroughItsPortal)
{
    make({"xRoomA", "xRoomB", "xRoomC"}, {"xPortalAB", "xPortalBC"});
    handler.addPortalLink("xRoomA", "xRoomB", nullptr);
    handler.addPortalLink("xRoomB", "xRoomA", "xPortalAB"); // the pair exists: no portal attached
    handler.addPortalLink("xRoomB", "xRoomC", "xPortalBC");
    handler.addPortalLink("xRoomC", "xRoomZ", nullptr); // a missing room: nothing
    ASSERT_EQ(handler.portalLinks.size(), 2u);
    EXPECT_EQ(link("xRoomA", "xRoomB")->portal, nullptr);
    EXPECT_EQ(link("xRoomB", "xRoomC")->portal, handler.portals[1].get());
    // A link is entered in both of its rooms, so the middle room has two and the repeated A-B call
    // added none.
    EXPECT_EQ(handler.findRoom("xRoomB")->links.size(), 2u);
    EXPECT_EQ(handler.findRoom("xRoomA")->links.size(), 1u);

    // A named portal that does not exist fails the load; the link stays, without portal.
    EXPECT_THROW(
        {
            try
            {
                handler.addPortalLink("xRoomA", "xRoomC", "xPortalAC");
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_STREQ(e.what(), "Missing portals.txt");
                throw;
            }
        },
        std::runtime_error);
    // The link between A and C was added before the portal lookup threw, so a caller that catches
    // the error finds the graph already changed.
    ASSERT_EQ(handler.portalLinks.size(), 3u);
    EXPECT_EQ(handler.portalLinks.back()->portal, nullptr);
}

TEST_F(RoomGraphs, VisibilityOfExistingRoomsOnly)
{
    // The name xRoomB is used twice, at indices 1 and 2, to show which of the two a lookup by name
    // reaches.
    make({"xRoomA", "xRoomB", "xRoomB"});
    handler.setRoomVisible("xRoomA", "xRoomB");
    handler.setRoomVisible("xRoomA", "xRoomQ");
    EXPECT_EQ(handler.roomVisibility[0][2], 1) << "the last room of a name counts";
    EXPECT_EQ(handler.roomVisibility[0][1], 0);
    // Three diagonal bits plus the one just set; the call naming the unknown room added nothing.
    EXPECT_EQ(visibilityBits(), 4);
}

TEST_F(RoomGraphs, SceneIdOne)
{
    make({"xRoom_01", "xRoom_02", "xRoom_03", "xRoom_04", "xRoom_05", "xRoom_06"}, {"xPortal1"});
    handler.sceneId = QXE::SCENE_DRAVOK;
    handler.applyRoomGraph();
    EXPECT_EQ(handler.portalLinks.size(), 5u);
    EXPECT_EQ(link("xRoom_02", "xRoom_03")->portal, handler.portals[0].get());
    EXPECT_EQ(link("xRoom_01", "xRoom_02")->portal, nullptr);
    // The 6 is the diagonal, the other terms are the further rooms seen: 27 bits in all. The two
    // checks on rooms 03 and 06 show that sight can go one way only.
    EXPECT_EQ(visibilityBits(), 6 + 2 + 3 + 4 + 5 + 4 + 3);
    EXPECT_TRUE(sees("xRoom_06", "xRoom_03"));
    EXPECT_FALSE(sees("xRoom_03", "xRoom_06"));
    EXPECT_FALSE(sees("xRoom_01", "xRoom_04"));
}

TEST_F(RoomGraphs, SceneIdsTwoAndThree)
{
    for (QXE::SceneId id : {QXE::SCENE_3, QXE::SCENE_31})
    {
        // Links point at rooms, so both lists are emptied before the second id is tried; otherwise
        // old links would be counted and would refer to destroyed rooms.
        handler.rooms.clear();
        handler.portalLinks.clear();
        make({"xRoom1", "xRoom2", "xRoom2b", "xRoom3", "xRoom4", "xRoom4b", "xRoom5", "xRoom6", "xRoom7"});
        handler.sceneId = id;
        handler.applyRoomGraph();
        // 22 link entries name 12 pairs; 64 visibility calls, one of them on the diagonal.
        EXPECT_EQ(handler.portalLinks.size(), 12u) << id;
        // The 9 diagonal bits are set beforehand, so the one call on the diagonal changes nothing:
        // 9 + 64 - 1 = 72.
        EXPECT_EQ(visibilityBits(), 9 + 64 - 1) << id;
        EXPECT_TRUE(sees("xRoom4b", "xRoom6"));
        EXPECT_FALSE(sees("xRoom4b", "xRoom1"));
        EXPECT_FALSE(sees("xRoom1", "xRoom4b"));
        for (const auto& l : handler.portalLinks)
            EXPECT_EQ(l->portal, nullptr);
    }
}

TEST_F(RoomGraphs, SceneIdZeroGroups)
{
    // Holds the rooms of two groups at once, nine with descriptive names and three numbered ones,
    // so both parts of this scene's graph apply in one call.
    make({"xRoom_Outside", "xRoom_Nagyter", "xRoom_Hatso", "xRoom_Secondroom", "xRoom_Sand", "xRoom_Backroom",
          "xRoom_Sirkamra", "xRoom_Pyramids", "xRoom_Oldal", "xRoom_01", "xRoom_02", "xRoom_03"},
         {"xPortal1", "xPortal2", "xPortal3"});
    handler.sceneId = QXE::SCENE_TAMARU;
    handler.applyRoomGraph();
    // Group 1: 15 entries, 9 pairs; group 2: two pairs.
    EXPECT_EQ(handler.portalLinks.size(), 11u);
    EXPECT_EQ(link("xRoom_Outside", "xRoom_Secondroom")->portal->name, "xPortal3");
    EXPECT_EQ(link("xRoom_Nagyter", "xRoom_Secondroom")->portal->name, "xPortal2");
    // 12 diagonal bits, 34 from the first group and 6 from the second, 52 in all.
    EXPECT_EQ(visibilityBits(), 12 + 34 + 6);
    EXPECT_TRUE(sees("xRoom_Outside", "xRoom_Oldal"));
    EXPECT_FALSE(sees("xRoom_Oldal", "xRoom_Outside")) << "Oldal sees nothing of its own";
}

TEST_F(RoomGraphs, SceneIdZeroThirdGroupNeedsItsPortals)
{
    // These two names bring in the third group, and no portals are made, so the first portal it
    // asks for is missing and the load fails.
    make({"xRoom1", "xRoom2"});
    handler.sceneId = QXE::SCENE_TAMARU;
    EXPECT_THROW(handler.applyRoomGraph(), std::runtime_error);
}

TEST_F(RoomGraphs, OtherIdsHaveNoGraph)
{
    for (QXE::SceneId id : {QXE::SCENE_4, QXE::SCENE_VDB, QXE::SCENE_UNKNOWN})
    {
        handler.rooms.clear();
        // The rooms and the portal carry names that the other scenes' graphs use, so an empty
        // result comes from the scene id and not from names that were not found.
        make({"xRoom1", "xRoom2", "xRoom_01", "xRoom_02"}, {"xPortal1"});
        handler.sceneId = id;
        handler.applyRoomGraph();
        EXPECT_TRUE(handler.portalLinks.empty()) << id;
        // Only the four diagonal bits that make set are left.
        EXPECT_EQ(visibilityBits(), 4) << id;
    }
}
