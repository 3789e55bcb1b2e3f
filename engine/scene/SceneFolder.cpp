/*
 * Reads the text lists of a scene folder and builds the scene from them: camera tracks, actors,
 * rooms, portals, environment maps and torches. loadSceneFolder fixes the order of the steps,
 * because later lists refer by name to what earlier ones created. The list readers share
 * readLines, which watches for a stop, and LineWords, which takes a line apart from the front. An
 * actor spans several lines, so it is held with its pending meshes until the next actor line or
 * the end of the list, when finishActor completes it. Only a missing active-camera track or a
 * requested stop gives a nonzero result.
 */
#include "engine/files/File.h"
#include "engine/files/OS.h"
#include "engine/graph/Track.h"
#include "engine/math/Numbers.h"
#include "engine/scene/Hooks.h"
#include "engine/scene/SceneHandler.h"
#include "engine/scene/ScenePath.h"

#include <cstdio>

namespace QXE
{

namespace
{

// Size of the buffer for one line. The longest layout read here is an actor's mesh line: five
// words and 32 matrix numbers.
constexpr int listLineCapacity = 4096;
// Relative to dataPath, for the existence check and its note. loadSceneTrack adds "animations/"
// itself and is given the bare name.
constexpr const char* activeIndexTrack = "animations/xCam_control_active_index_track";
// Torches pose a flicker: 22600 scale keys 5 ms apart cover the longest scene.
constexpr std::int32_t torchScaleKeys = 22600;
// 22600 keys of 5 ms make 113000 ms, or 113 seconds of flicker.
constexpr std::int32_t torchScaleStepMs = 5;
constexpr float torchScaleAmount = 0.1f;
constexpr float torchLodThreshold = 100.0f;

// The words of a list line, taken from the front; numbers stop at the first word that is none,
// leaving the targets they did not reach as they were.
class LineWords
{
public:
    explicit LineWords(const char* line) : words(splitWords(line)) {}

    // Past the last word this gives an empty string, so a short line yields empty names and no
    // error.
    std::string word() { return next < words.size() ? words[next++] : std::string(); }
    // A word that does not scan is not consumed. With "1 2 x" and a count of 3, out[0] and out[1]
    // are set, out[2] keeps its value and "x" is the next word, where a following call for numbers
    // stops at once.
    void numbers(float* out, int count)
    {
        for (int i = 0; i < count && next < words.size(); ++i, ++next)
            if (scanFloats(words[next], &out[i], 1) != 1)
                return;
    }

private:
    std::vector<std::string> words;
    // Index of the first word not yet taken.
    std::size_t next = 0;
};

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The words after the type: mesh file and material for a mesh, the file for a light or emitter.
std::vector<std::string> readTypeWords(LineWords& in, const std::string& type)
{
    if (type == "mesh" || type == "skinned_mesh")
    {
        std::string meshFile = in.word();
        return {meshFile, in.word()};
    }
    if (type == "light" || type == "emitter")
        return {in.word()};
    // Other types have no words of their own, so their matrix numbers follow the type word
    // directly.
    return {};
}

// Calls perLine with each line of the open list until its end, an empty read or a stop; lines
// holding only a line feed are skipped. perLine answers false to end the list at once.
template <typename PerLine> void readLines(File& file, PerLine perLine)
{
    // The caller is not told why reading ended. One that must report a stop keeps a flag of its
    // own, as loadRooms and loadPortals do.
    char line[listLineCapacity];
    // The reader stops at the first line it cannot read, so a stray byte cannot loop it.
    while (!file.eof() && running())
    {
        if (!file.readLine(line, sizeof line) || line[0] == '\0')
            return;
        if (line[0] == '\n')
            continue;
        if (!perLine(line))
            return;
    }
}

// The rules match parts of the name and are tested one after the other, so a later match
// overwrites an earlier one on the same field: a name with both "anubis" and
// "xActor_dravok_decals" ends with a margin of 200. "car" matches anywhere, so "xActor_cargo" gets
// the doubled scale too.
void applyActorNameRules(Actor& actor)
{
    const std::string& n = actor.name;
    if (contains(n, "anubis"))
        actor.boundsMargin.set(0.5f, 0.5f, 0.5f);
    if (contains(n, "xActor_cave_shadow"))
    {
        actor.boundsMargin.set(20.0f, 4.0f, 20.0f);
        actor.boundsScale.set(1.0f, 1.0f, 1.0f);
    }
    if (contains(n, "xActor_tracks_decals") || contains(n, "xActor_dravok_decals"))
        actor.boundsMargin.set(200.0f, 200.0f, 200.0f);
    if (contains(n, "car"))
        actor.boundsScale.set(2.0f, 2.0f, 2.0f);
}

// The cast relies on the type tag: a node marked MESH_NODE must really be a Mesh. Null is passed
// through as null.
Mesh* asMesh(Node* node)
{
    return node && node->type == MESH_NODE ? static_cast<Mesh*>(node) : nullptr;
}

// Searches from the back, so the last of several maps with one name wins. The counter is signed
// because it must pass below 0 to end the loop; an empty list starts it at -1 and gives -1.
int lastEnvMap(const std::vector<CubeEnvMapDescriptor>& envMaps, const std::string& name)
{
    for (int i = static_cast<int>(envMaps.size()) - 1; i >= 0; --i)
        if (envMaps[static_cast<std::size_t>(i)].name == name)
            return i;
    return -1;
}

} // namespace

// When the name is refused or the file does not open, the slot keeps what it held. Callers that
// ignore the result treat the track as optional.
bool SceneHandler::loadSceneTrack(std::unique_ptr<TrackNode>& slot, const std::string& name)
{
    if (!staysInFolder(name))
    {
        note("track %s leaves the scene folder; not loaded", name.c_str());
        return false;
    }
    std::unique_ptr<AssetFile> file = openSceneFile(files, dataPath + "animations/" + name);
    if (!file)
        return false;
    // The result says that the file was opened; what loadTrack made of its content is not part of
    // it.
    loadTrack(slot, *file);
    return true;
}

int SceneHandler::loadSceneFolder()
{
    // The active-camera track is required, so a folder without it is given up before any list is
    // read.
    if (const int code = loadCameraTracks())
        return code;
    // The camera loop does not look for a stop itself, so one requested meanwhile is caught here.
    if (!running())
        return stopCode;
    loadActors();
    if (const int code = loadRooms())
        return code;
    if (const int code = loadPortals())
        return code;
    // This entry goes in ahead of those from envmaps.txt, so the cube links and colours can name
    // it. A map of the same name in that list would win, since lastEnvMap searches from the back.
    if (sceneId == SCENE_4)
    {
        CubeEnvMapDescriptor skyOnly;
        skyOnly.name = "default_skyonly";
        envMaps.push_back(skyOnly);
    }
    loadEnvMaps();
    loadCubeLinks();
    loadCubeMapColors();
    // Links and visibility are given by room and portal name, so both lists must be loaded by now.
    // loadRooms has also just reset the visibility rows, which would wipe anything set earlier.
    applyRoomGraph();
    if (torchesEnabled)
        buildTorches();
    // Comes after the torches because their quads join meshGeometries and are scaled with the
    // rest.
    scaleTexCoords();
    return 0;
}

int SceneHandler::loadCameraTracks()
{
    const std::string active = dataPath + activeIndexTrack;
    if (!File::exists(files, active))
    {
        note("Missing file: %s", activeIndexTrack);
        return missingCameraCode;
    }
    if (!loadSceneTrack(activeCameraTrack, "xCam_control_active_index_track"))
        return missingCameraCode;
    // The longest name, "cam31_focus_position_track", has 26 characters and fits with room to
    // spare.
    char name[64];
    for (int i = 0; i < sceneCameraCount; ++i)
    {
        // Each row pairs a name pattern with the first slot of an array of sceneCameraCount
        // tracks, so i indexes all four alike.
        const struct
        {
            const char* pattern;
            std::unique_ptr<TrackNode>* tracks;
        } kinds[] = {{"cam%d_position_track", cameraPositionTracks},
                     {"cam%d_orientation_track", cameraOrientationTracks},
                     {"cam%dShape_fov_track", cameraFovTracks},
                     {"cam%d_focus_position_track", cameraFocusTracks}};
        for (const auto& kind : kinds)
        {
            std::snprintf(name, sizeof name, kind.pattern, i);
            // The result is ignored on purpose: a scene may have fewer cameras or lack some kinds
            // of track, and those slots stay as they are.
            loadSceneTrack(kind.tracks[i], name);
        }
    }
    return 0;
}

void SceneHandler::loadActors()
{
    // No existence check: a scene without actors.txt is broken, and the file layer's exception
    // says so to the application.
    AssetFile file(files, dataPath + "actors.txt");
    // An error reported without an exception leaves the scene with no actors from this list, and
    // loading goes on.
    if (file.getError() != 0)
        return;
    std::unique_ptr<Actor> current;
    std::vector<PendingMesh> pending;
    readLines(file,
              [&](const char* line)
              {
                  readActorLine(line, current, pending);
                  // A line that cannot be used is dropped by readActorLine and does not end the
                  // list.
                  return true;
              });
    // No further actor line closes the last actor, so it is finished here. After a stop the
    // unfinished actor comes this way too; finishActor then loads no more meshes but still empties
    // the pending list.
    if (current)
        finishActor(std::move(current), pending);
}

// A line holds the name, the parent word, the type, the words of that type, then 16 numbers of the
// local matrix and 16 of the inverse bind matrix. The words must be taken in this order, since
// LineWords cannot go back.
void SceneHandler::readActorLine(const char* line, std::unique_ptr<Actor>& current,
                                 std::vector<PendingMesh>& pending)
{
    LineWords in(line);
    const std::string name = in.word();
    const std::string parentWord = in.word();
    const std::string type = in.word();
    // Both conditions count: a node may have "xActor" in its name as long as its parent word is
    // not "_".
    const bool actorLine = contains(name, "xActor") && parentWord == "_";
    if (actorLine)
        startActor(name, current, pending);
    else if (!current)
    {
        // Its parent would be looked up in an actor that does not exist yet.
        note("actors.txt: node %s comes before any actor; ignored", name.c_str());
        return;
    }
    Actor& actor = *current;
    // Only the tree below the root is searched. A parent that is still loose, or a line that comes
    // before the root's, gives null, and the object is made without a parent.
    Node* parent = !actorLine && actor.root ? actor.root->findByName(parentWord) : nullptr;
    Node* object = createTypedObject(type, readTypeWords(in, type), parent, actor, pending);
    // An actor line ends here; no node name, matrices or tracks are taken from it.
    if (actorLine)
        return;
    // Null stands for a plain node and also for a light or emitter whose file gave nothing. Both
    // get a plain node, so later lines that name it as their parent can still find it.
    if (!object)
        object = actor.place(std::make_unique<Node>(name, PLAIN_NODE, nullptr, &actor), parent);
    // A mesh is created under its mesh file's name and an emitter under its emitter file's. The
    // node name must be set before later lines search for it and before loadNodeTracks builds file
    // names from it.
    object->name = name;
    placeInActor(*object, parentWord, actor);

    // The matrices are read into fresh locals, so numbers missing from the line leave a new
    // matrix's own values, not those the object had.
    Matrix4x4 local;
    Matrix4x4 inverseBind;
    in.numbers(local.m, 16);
    in.numbers(inverseBind.m, 16);
    object->localMatrix = local;
    object->inverseBindMatrix = inverseBind;
    loadNodeTracks(*object);
}

void SceneHandler::startActor(const std::string& name, std::unique_ptr<Actor>& current,
                              std::vector<PendingMesh>& pending)
{
    // The previous actor must be finished first: both actors use the same pending list, and
    // finishActor empties it before the new one's meshes go in.
    if (current)
        finishActor(std::move(current), pending);
    current = std::make_unique<Actor>(name);
    applyActorNameRules(*current);
    // Needed before finishActor runs, which gives meshes a second material, the name plus "2",
    // when the actor has this track.
    loadSceneTrack(current->shaderTrack, name + "_shader_track");
    // The pointer stays valid when ownership moves to the actors list, and finishActor clears it
    // if the actor is dropped. With several matching actors the last one wins.
    if (contains(name, "crosshair"))
        crosshairActor = current.get();
}

Node* SceneHandler::createTypedObject(const std::string& type, const std::vector<std::string>& typeWords,
                                      Node* parent, Actor& actor, std::vector<PendingMesh>& pending)
{
    // For these two types readTypeWords returns two entries, empty ones included, so both indexes
    // below are valid.
    if (type == "mesh" || type == "skinned_mesh")
    {
        Mesh* mesh = actor.place(std::make_unique<Mesh>(typeWords[0], nullptr, &actor), parent);
        // The node joins the tree now, but its geometry and materials wait for finishActor, which
        // may replace it with several nodes.
        pending.push_back({parent, mesh, typeWords[0], typeWords[1]});
        return mesh;
    }
    Node* object = nullptr;
    if (type == "light")
        object = loadLightFile(typeWords[0], parent, &actor);
    else if (type == "emitter")
        object = loadEmitter(typeWords[0], parent, &actor);
    // The hooks' nodes join a parent they are given; without one the actor keeps them.
    if (object && !object->parent)
        actor.looseNodes.emplace_back(object);
    return object;
}

void SceneHandler::placeInActor(Node& object, const std::string& parentWord, Actor& actor)
{
    // Other nodes need no move: they already hang below their parent or are held as loose nodes.
    if (parentWord == actor.name)
    {
        if (actor.root)
        {
            note("!!!error: multiple root joints of %s - %s\n", actor.name.c_str(), object.name.c_str());
            // The displaced root stays alive: the actor's lists still name its nodes.
            actor.looseNodes.push_back(std::move(actor.root));
        }
        // A root is in no tree, even when a node of the actor's name was found as its parent.
        actor.root = object.parent ? object.parent->removeChild(&object) : actor.releaseLooseNode(&object);
    }
}

// File names come from the node name, so "arm" reads "arm_position_track" and the like. Each track
// is optional.
void SceneHandler::loadNodeTracks(Node& object)
{
    loadSceneTrack(object.positionTrack, object.name + "_position_track");
    loadSceneTrack(object.orientationTrack, object.name + "_orientation_track");
    loadSceneTrack(object.visibilityTrack, object.name + "_visibility_track");
    loadSceneTrack(object.alphaTrack, object.name + "_alpha_track");
}

int SceneHandler::loadRooms()
{
    std::unique_ptr<AssetFile> file = openSceneFile(files, dataPath + "rooms.txt");
    if (!file)
        return 0;
    bool stopped = false;
    readLines(*file,
              [&](const char* line)
              {
                  readRoomLine(line);
                  stopped = !running();
                  return !stopped;
              });
    if (stopped)
        return stopCode;
    const std::size_t n = rooms.size();
    // Rows can be sized only once the number of rooms is known. Each room starts out seeing itself
    // alone; with three rooms, row 1 is 0, 1, 0. applyRoomGraph comes later and relies on these
    // rows.
    roomVisibility.assign(n, std::vector<std::uint8_t>(n, 0));
    for (std::size_t i = 0; i < n; ++i)
        roomVisibility[i][i] = 1;
    return 0;
}

// A line holds the node name, the room word, the mesh file, the material and 16 matrix numbers.
// The room word decides who gets the mesh: a room, the sky list or nobody.
void SceneHandler::readRoomLine(const char* line)
{
    LineWords in(line);
    const std::string nodeName = in.word();
    const std::string roomWord = in.word();
    const std::string meshFile = in.word();
    const std::string materialName = in.word();
    auto mesh = std::make_unique<Mesh>(nodeName, nullptr, nullptr);
    in.numbers(mesh->localMatrix.m, 16);
    mesh->fullGeometry = loadMesh("meshes/" + meshFile, nullptr, nullptr);
    mesh->lodGeometry = loadMesh("meshes/lod/" + meshFile, nullptr, nullptr);
    mesh->geometry = mesh->fullGeometry;
    mesh->meshFile = meshFile;
    Material* m = getMaterial(materialName);
    mesh->setMaterials(m, m);
    // getMaterial can hand back the first material when the wanted one does not load, so a
    // differing name reveals the substitute.
    if (!m || m->name != materialName)
        note("!!!error: material not found for %s\n", meshFile.c_str());
    if (!mesh->geometry)
        note("!!!error: a model is referencing a mesh file that is not found (pls check /meshes dir): %s\n",
             meshFile.c_str());
    // A mesh without geometry has no scale to hand to its material.
    else if (m)
    {
        // The scale is stored in the material, which several meshes may share; the last line using
        // a material decides its values.
        m->textureParams[0][0] = mesh->geometry->texCoordScale.x;
        m->textureParams[0][1] = mesh->geometry->texCoordScale.y;
    }

    if (contains(roomWord, "xRoom"))
    {
        // The first line that names a room creates it, and later lines with exactly the same word
        // add their meshes to it.
        XRoom* room = nullptr;
        for (const std::unique_ptr<XRoom>& r : rooms)
            if (r->name == roomWord)
            {
                room = r.get();
                break;
            }
        if (!room)
        {
            rooms.push_back(std::make_unique<XRoom>(roomWord));
            room = rooms.back().get();
            // The index is the room's position in rooms and so its row and column in
            // roomVisibility; reordering rooms would break that.
            room->index = static_cast<int>(rooms.size() - 1);
        }
        mesh->room = room;
        mesh->actor = room;
        // The mesh has no parent, so its local matrix is also its world matrix. An equal previous
        // matrix means no movement before the first frame.
        mesh->worldMatrix = mesh->localMatrix;
        mesh->previousWorldMatrix = mesh->localMatrix;
        // The bounds must be current before they are merged into the room's box, and both steps
        // come before the move that empties the mesh pointer.
        mesh->updateBounds();
        merge(room->box, BoundingBox{mesh->boundsMin, mesh->boundsMax});
        room->meshes.push_back(std::move(mesh));
    }
    else if (contains(roomWord, "xSky"))
        skyMeshes.push_back(std::move(mesh));
    // Any other mesh belongs to no list and goes with the line.
}

int SceneHandler::loadPortals()
{
    std::unique_ptr<AssetFile> file = openSceneFile(files, dataPath + "portals.txt");
    if (!file)
        return 0;
    bool stopped = false;
    readLines(*file,
              [&](const char* line)
              {
                  LineWords in(line);
                  // The first word is skipped; the second is the portal's name.
                  in.word();
                  const std::string name = in.word();
                  float point[3] = {0.0f, 0.0f, 0.0f};
                  in.numbers(point, 3);
                  // Each line gives one corner. Lines with the same name add to one portal in file
                  // order, so four such lines make a portal of four vertices, and they need not be
                  // adjacent.
                  Portal* portal = nullptr;
                  for (const std::unique_ptr<Portal>& p : portals)
                      if (p->name == name)
                      {
                          portal = p.get();
                          break;
                      }
                  if (!portal)
                  {
                      portals.push_back(std::make_unique<Portal>(name));
                      portal = portals.back().get();
                  }
                  portal->vertices.emplace_back(point[0], point[1], point[2]);
                  stopped = !running();
                  return !stopped;
              });
    if (stopped)
        return stopCode;
    // Planes wait until the whole list is read, because any line may still add a vertex to any
    // portal.
    for (const std::unique_ptr<Portal>& p : portals)
    {
        if (!running())
            break;
        p->computePlane();
    }
    return 0;
}

void SceneHandler::loadEnvMaps()
{
    std::unique_ptr<AssetFile> file = openSceneFile(files, dataPath + "envmaps.txt");
    if (!file)
        return;
    readLines(*file,
              [&](const char* line)
              {
                  LineWords in(line);
                  CubeEnvMapDescriptor d;
                  d.name = in.word();
                  Matrix4x4 placement;
                  in.numbers(placement.m, 16);
                  // Elements 12 to 14 hold the matrix's translation; the rest of the placement is
                  // not kept.
                  d.position.set(placement.m[12], placement.m[13], placement.m[14]);
                  envMaps.push_back(d);
                  return true;
              });
}

void SceneHandler::loadCubeLinks()
{
    std::unique_ptr<AssetFile> file = openSceneFile(files, dataPath + "cubelinks.txt");
    if (!file)
        return;
    readLines(*file,
              [&](const char* line)
              {
                  LineWords in(line);
                  const std::string envMapName = in.word();
                  const std::string nodeName = in.word();
                  // A line that cannot be resolved is noted and skipped, and the list goes on.
                  Node* node = findSceneNode(nodeName);
                  if (!node)
                  {
                      note("Error in cubelinks.txt! Can not find mesh: %s", nodeName.c_str());
                      return true;
                  }
                  Mesh* mesh = asMesh(node);
                  // Only meshes carry an environment-map index.
                  if (!mesh)
                  {
                      note("cubelinks.txt: %s is not a mesh; ignored", nodeName.c_str());
                      return true;
                  }
                  // When no map has the name, the mesh keeps the index it had.
                  const int index = lastEnvMap(envMaps, envMapName);
                  if (index < 0)
                      note("Error in cubelinks.txt! Can not find envmap: %s", envMapName.c_str());
                  else
                      mesh->envMapIndex = index;
                  return true;
              });
}

// Rooms come before actors, so a name found in both gives the room's node. Sky meshes and the
// actors' loose nodes are not searched.
Node* SceneHandler::findSceneNode(const std::string& name) const
{
    for (const std::unique_ptr<XRoom>& room : rooms)
        for (const std::unique_ptr<Mesh>& mesh : room->meshes)
            if (Node* hit = mesh->findByName(name))
                return hit;
    for (const std::unique_ptr<Actor>& actor : actors)
        if (actor->root)
            if (Node* hit = actor->root->findByName(name))
                return hit;
    return nullptr;
}

void SceneHandler::loadCubeMapColors()
{
    std::unique_ptr<AssetFile> file = openSceneFile(files, dataPath + "cubemap_colors.txt");
    if (!file)
        return;
    readLines(*file,
              [&](const char* line)
              {
                  LineWords in(line);
                  const std::string name = in.word();
                  const int index = lastEnvMap(envMaps, name);
                  // Numbers go straight into the map's own colours, so a line with fewer than 18
                  // leaves the remaining values unchanged.
                  if (index < 0)
                      note("Error in cubemap_colors.txt! Can not find envmap: %s", name.c_str());
                  else
                      in.numbers(envMaps[static_cast<std::size_t>(index)].faceColors, 18);
                  return true;
              });
}

void SceneHandler::buildTorches()
{
    // These lights live only for this call: buildTorch takes their position and colour, and they
    // are freed on return. In scenes other than SCENE_TAMARU the list stays empty and no torch is
    // built.
    std::vector<std::unique_ptr<Light>> lights;
    if (sceneId == SCENE_TAMARU)
    {
        // No existence check, as for actors.txt.
        AssetFile file(files, dataPath + "lights.txt");
        if (file.getError() == 0)
            readLines(file,
                      [&](const char* line)
                      {
                          LineWords in(line);
                          lights.emplace_back(createLight(std::string(), nullptr, nullptr));
                          Light& light = *lights.back();
                          light.name = in.word();
                          in.numbers(light.localMatrix.m, 16);
                          // buildTorch reads the world matrix, and nothing poses these parentless
                          // lights, so it is filled here.
                          light.worldMatrix = light.localMatrix;
                          in.numbers(light.color, 3);
                          return true;
                      });
    }
    for (const std::unique_ptr<Light>& light : lights)
    {
        if (!running())
            break;
        // A light whose three components are all 0 gets no torch.
        if (light->color[0] != 0.0f || light->color[1] != 0.0f || light->color[2] != 0.0f)
            buildTorch(*light);
    }
}

void SceneHandler::buildTorch(const Light& light)
{
    auto torch = std::make_unique<Actor>("torch");
    torch->root = std::make_unique<Node>("torch", PLAIN_NODE, nullptr, torch.get());
    // Only the light's position is carried over, not its rotation or scale.
    translate(torch->root->localMatrix,
              Vector3D(light.worldMatrix.m[12], light.worldMatrix.m[13], light.worldMatrix.m[14]));
    torch->boundsMargin.set(0.15f, 0.45f, 0.15f);
    const Vector3D color(light.color[0], light.color[1], light.color[2]);

    Mesh* flame = torch->root->adopt(std::make_unique<Mesh>("flame_mesh", nullptr, torch.get()));
    flame->material = torchMaterial;
    std::unique_ptr<Mesh3> flameGeometry = getMeshFactory()->create("flame");
    flameGeometry->createQuad(-0.15f, 0.15f, 0.0f, 0.9f, 0.0f);
    flameGeometry->buildLod(files, torchLodThreshold);
    // The mesh holds a plain pointer. It stays good when the unique_ptr moves into meshGeometries
    // below, since the geometry itself does not move.
    flame->geometry = flameGeometry.get();
    flame->color = color;

    Mesh* glow = flame->adopt(std::make_unique<Mesh>("glow_mesh", nullptr, torch.get()));
    glow->material = glowMaterial;
    std::unique_ptr<Mesh3> glowGeometry = getMeshFactory()->create("glow");
    glowGeometry->createQuad(-0.375f, 0.375f, -0.375f, 0.375f, -0.4f);
    glowGeometry->buildLod(files, torchLodThreshold);
    glow->geometry = glowGeometry.get();
    // Four times the light's colour: (0.5, 0.25, 0) becomes (2, 1, 0), so components may exceed 1.
    glow->color = scaled(color, 4.0f);
    glow->createRandomScaleTrack(torchScaleKeys, torchScaleStepMs, torchScaleAmount);

    actors.push_back(std::move(torch));
    // meshGeometries must take both quads, or they would be freed on return while the torch's
    // meshes still point at them.
    meshGeometries.push_back(std::move(flameGeometry));
    meshGeometries.push_back(std::move(glowGeometry));
}

// Multiplies in place and keeps no mark of it, so it must run once per geometry: with a scale of
// 2, u = 0.5 becomes 1, and a second run would make it 2.
void SceneHandler::scaleTexCoords()
{
    for (const std::unique_ptr<Mesh3>& g : meshGeometries)
    {
        if (!running())
            break;
        for (TexCoord& t : g->texCoords[0])
        {
            t.u *= g->texCoordScale.x;
            t.v *= g->texCoordScale.y;
        }
    }
}

} // namespace QXE
