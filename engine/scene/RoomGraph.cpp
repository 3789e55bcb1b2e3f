/*
 * Connects the rooms of a scene and marks which rooms can be seen from which, using tables built
 * into the code. applyRoomGraph takes the graphs for the scene id and passes their entries to
 * addPortalLink and setRoomVisible, which look the rooms up by name. Entries naming a room the
 * scene lacks are skipped, so one table can serve scenes with different sets of rooms. Rooms,
 * portals and the visibility matrix must be in place before it runs.
 */
#include "engine/scene/SceneHandler.h"

#include <stdexcept>

namespace QXE
{

namespace
{

// Two room names and the portal between them; a null portal means a plain link.
struct LinkEntry
{
    const char* a;
    const char* b;
    const char* portal;
};

// Sight is one-way: the row lets room see the listed rooms and says nothing about the reverse.
struct VisibilityRow
{
    const char* room;
    std::vector<const char*> sees;
};

// Links and visibility are applied independently, so a room may be seen without being linked, and
// the other way round.
struct RoomGraph
{
    std::vector<LinkEntry> links;
    std::vector<VisibilityRow> visibility;
};

// The halls of scenes 2 and 3: plain links, almost every room sees every other.
RoomGraph hallsGraph()
{
    // Many pairs are listed from both sides; addPortalLink keeps one link for each pair.
    // Visibility is not mirrored: xRoom3 lists xRoom4b, but xRoom4b lists only xRoom4, xRoom5 and
    // xRoom6.
    return {{{"xRoom1", "xRoom2b", nullptr}, {"xRoom1", "xRoom2", nullptr},  {"xRoom1", "xRoom4", nullptr},
             {"xRoom2", "xRoom1", nullptr},  {"xRoom2", "xRoom2b", nullptr}, {"xRoom2", "xRoom3", nullptr},
             {"xRoom2", "xRoom5", nullptr},  {"xRoom2b", "xRoom2", nullptr}, {"xRoom3", "xRoom2b", nullptr},
             {"xRoom3", "xRoom2", nullptr},  {"xRoom3", "xRoom6", nullptr},  {"xRoom4", "xRoom1", nullptr},
             {"xRoom4", "xRoom5", nullptr},  {"xRoom4", "xRoom4b", nullptr}, {"xRoom4b", "xRoom4", nullptr},
             {"xRoom5", "xRoom4", nullptr},  {"xRoom5", "xRoom2", nullptr},  {"xRoom5", "xRoom6", nullptr},
             {"xRoom5", "xRoom7", nullptr},  {"xRoom6", "xRoom5", nullptr},  {"xRoom6", "xRoom3", nullptr},
             {"xRoom7", "xRoom5", nullptr}},
            {{"xRoom1", {"xRoom2b", "xRoom2", "xRoom3", "xRoom4", "xRoom5", "xRoom6", "xRoom7"}},
             {"xRoom2", {"xRoom1", "xRoom2b", "xRoom3", "xRoom4", "xRoom5", "xRoom6", "xRoom7"}},
             {"xRoom2b", {"xRoom1", "xRoom2b", "xRoom3", "xRoom4", "xRoom5", "xRoom6", "xRoom7"}},
             {"xRoom3", {"xRoom1", "xRoom2", "xRoom2b", "xRoom4", "xRoom4b", "xRoom5", "xRoom6", "xRoom7"}},
             {"xRoom4", {"xRoom1", "xRoom2", "xRoom2b", "xRoom3", "xRoom4b", "xRoom5", "xRoom6", "xRoom7"}},
             {"xRoom4b", {"xRoom4", "xRoom5", "xRoom6"}},
             {"xRoom5", {"xRoom1", "xRoom2", "xRoom2b", "xRoom3", "xRoom4", "xRoom4b", "xRoom6", "xRoom7"}},
             {"xRoom6", {"xRoom1", "xRoom2", "xRoom2b", "xRoom3", "xRoom4", "xRoom4b", "xRoom5", "xRoom7"}},
             {"xRoom7", {"xRoom1", "xRoom2", "xRoom2b", "xRoom3", "xRoom4", "xRoom4b", "xRoom5", "xRoom6"}}}};
}

// The rooms of the dravok scene, in a row; one portal between the second and the third.
RoomGraph dravokGraph()
{
    // Each pair appears once, which is enough because a link is entered in both of its rooms.
    // Sight must be given for each direction: xRoom_04 lists xRoom_01, but xRoom_01 does not list
    // xRoom_04.
    return {{{"xRoom_01", "xRoom_02", nullptr},
             {"xRoom_02", "xRoom_03", "xPortal1"},
             {"xRoom_03", "xRoom_04", nullptr},
             {"xRoom_04", "xRoom_05", nullptr},
             {"xRoom_05", "xRoom_06", nullptr}},
            {{"xRoom_01", {"xRoom_02", "xRoom_03"}},
             {"xRoom_02", {"xRoom_01", "xRoom_03", "xRoom_04"}},
             {"xRoom_03", {"xRoom_01", "xRoom_02", "xRoom_04", "xRoom_05"}},
             {"xRoom_04", {"xRoom_01", "xRoom_02", "xRoom_03", "xRoom_05", "xRoom_06"}},
             {"xRoom_05", {"xRoom_02", "xRoom_03", "xRoom_04", "xRoom_06"}},
             {"xRoom_06", {"xRoom_05", "xRoom_04", "xRoom_03"}}}};
}

// Scene 0 carries three groups of room names; whichever its rooms.txt defines take effect.
std::vector<RoomGraph> tamaruGraphs()
{
    // Where a pair is listed twice, the entry with the portal must come first. xRoom_Outside to
    // xRoom_Nagyter brings xPortal1, and the later reverse entry is dropped as a duplicate; in the
    // opposite order the link would have no portal. xRoom_Oldal occurs only as a room that others
    // see.
    RoomGraph outside{
        {{"xRoom_Outside", "xRoom_Nagyter", "xPortal1"},
         {"xRoom_Outside", "xRoom_Secondroom", "xPortal3"},
         {"xRoom_Nagyter", "xRoom_Hatso", nullptr},
         {"xRoom_Nagyter", "xRoom_Outside", nullptr},
         {"xRoom_Nagyter", "xRoom_Secondroom", "xPortal2"},
         {"xRoom_Secondroom", "xRoom_Nagyter", nullptr},
         {"xRoom_Secondroom", "xRoom_Sand", nullptr},
         {"xRoom_Secondroom", "xRoom_Backroom", nullptr},
         {"xRoom_Backroom", "xRoom_Sand", nullptr},
         {"xRoom_Backroom", "xRoom_Sirkamra", nullptr},
         {"xRoom_Backroom", "xRoom_Secondroom", nullptr},
         {"xRoom_Sirkamra", "xRoom_Backroom", nullptr},
         {"xRoom_Sand", "xRoom_Backroom", nullptr},
         {"xRoom_Sand", "xRoom_Secondroom", nullptr},
         {"xRoom_Sand", "xRoom_Pyramids", nullptr}},
        {{"xRoom_Outside", {"xRoom_Nagyter", "xRoom_Oldal", "xRoom_Hatso", "xRoom_Pyramids"}},
         {"xRoom_Nagyter", {"xRoom_Hatso", "xRoom_Outside", "xRoom_Secondroom", "xRoom_Sand"}},
         {"xRoom_Secondroom",
          {"xRoom_Nagyter", "xRoom_Sand", "xRoom_Oldal", "xRoom_Outside", "xRoom_Backroom", "xRoom_Sirkamra",
           "xRoom_Pyramids", "xRoom_Hatso"}},
         {"xRoom_Backroom",
          {"xRoom_Sirkamra", "xRoom_Secondroom", "xRoom_Outside", "xRoom_Oldal", "xRoom_Pyramids",
           "xRoom_Sand"}},
         {"xRoom_Sirkamra", {"xRoom_Secondroom", "xRoom_Outside", "xRoom_Oldal", "xRoom_Backroom"}},
         {"xRoom_Sand",
          {"xRoom_Pyramids", "xRoom_Oldal", "xRoom_Secondroom", "xRoom_Backroom", "xRoom_Sirkamra",
           "xRoom_Nagyter", "xRoom_Hatso", "xRoom_Outside"}}}};
    // The four entries make two links, since each pair is given in both directions.
    RoomGraph numbered{{{"xRoom_01", "xRoom_02", nullptr},
                        {"xRoom_02", "xRoom_01", nullptr},
                        {"xRoom_02", "xRoom_03", nullptr},
                        {"xRoom_03", "xRoom_02", nullptr}},
                       {{"xRoom_01", {"xRoom_02", "xRoom_03"}},
                        {"xRoom_02", {"xRoom_01", "xRoom_03"}},
                        {"xRoom_03", {"xRoom_01", "xRoom_02"}}}};
    // Has no visibility rows, so it adds links and portals but leaves the visibility matrix
    // unchanged.
    RoomGraph portals{{{"xRoom1", "xRoom2", "xPortal1"},
                       {"xRoom2", "xRoom3", "xPortal2"},
                       {"xRoom3", "xRoom4", "xPortal3"},
                       {"xRoom4", "xRoom5", "xPortal4"},
                       {"xRoom4", "xRoom6", "xPortal5"},
                       {"xRoom5", "xRoom6", "xPortal6"}},
                      {}};
    // The groups share no room names, though xPortal1 to xPortal3 occur in both the first and the
    // last. A portal is looked up only after both rooms of its link are found, so a group whose
    // rooms are absent does nothing.
    return {outside, numbered, portals};
}

// Scenes without a table get an empty list, and applyRoomGraph then changes nothing.
std::vector<RoomGraph> graphsOf(SceneId sceneId)
{
    switch (sceneId)
    {
    case SCENE_TAMARU:
        return tamaruGraphs();
    case SCENE_DRAVOK:
        return {dravokGraph()};
    case SCENE_3:
    case SCENE_31:
        return {hallsGraph()};
    default:
        return {};
    }
}

} // namespace

// Gives nullptr for an unknown name, which both callers here use to skip an entry. The room stays
// owned by rooms.
XRoom* SceneHandler::findRoom(const std::string& name) const
{
    // The last room of the name counts.
    for (auto it = rooms.rbegin(); it != rooms.rend(); ++it)
        if ((*it)->name == name)
            return it->get();
    return nullptr;
}

// Makes at most one link for a pair of rooms, enters it in both, and ties it to the named portal
// if there is one.
void SceneHandler::addPortalLink(const std::string& nameA, const std::string& nameB, const char* portalName)
{
    XRoom* a = findRoom(nameA);
    XRoom* b = findRoom(nameB);
    if (!a || !b)
        return;
    // Compares the pair in either order. A repeated entry ends here, so its portal name is
    // ignored.
    for (const std::unique_ptr<PortalLink>& link : portalLinks)
        if ((link->a == a && link->b == b) || (link->a == b && link->b == a))
            return;
    // The rooms keep raw pointers to the link. Each link is allocated separately, so those
    // pointers stay valid when the vector grows.
    portalLinks.push_back(std::make_unique<PortalLink>());
    PortalLink* link = portalLinks.back().get();
    link->a = a;
    link->b = b;
    a->links.push_back(link);
    b->links.push_back(link);
    if (!portalName)
        return;
    for (const std::unique_ptr<Portal>& portal : portals)
        if (portal->name == portalName)
        {
            link->portal = portal.get();
            // Tells the portal which two rooms it joins, in the order of the table entry.
            portal->assignRooms(a, b);
            return;
        }
    // Reached only when both rooms exist but the portal they need does not.
    throw std::runtime_error("Missing portals.txt");
}

// Sets one direction only, from nameA to nameB; seeing both ways takes two calls.
void SceneHandler::setRoomVisible(const std::string& nameA, const std::string& nameB)
{
    const XRoom* a = findRoom(nameA);
    const XRoom* b = findRoom(nameB);
    if (!a || !b)
        return;
    // A negative index turns into a huge unsigned value, which the size check below rejects.
    const auto i = static_cast<std::size_t>(a->index);
    const auto j = static_cast<std::size_t>(b->index);
    // The matrix covers the rooms of rooms.txt; a room made later has no row.
    if (i < roomVisibility.size() && j < roomVisibility[i].size())
        roomVisibility[i][j] = 1;
}

void SceneHandler::applyRoomGraph()
{
    // Several graphs may apply to one scene; they add to each other, and nothing set earlier is
    // cleared.
    for (const RoomGraph& graph : graphsOf(sceneId))
    {
        for (const LinkEntry& link : graph.links)
            addPortalLink(link.a, link.b, link.portal);
        for (const VisibilityRow& row : graph.visibility)
            for (const char* seen : row.sees)
                setRoomVisible(row.room, seen);
    }
}

} // namespace QXE
