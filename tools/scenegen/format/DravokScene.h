#pragma once

#include "tools/scenegen/format/CameraPath.h"
#include "tools/scenegen/format/ListWriter.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scenegen
{

// What loading the scene yields, as the scene's own description says.
struct SceneCounts
{
    int actors = 0;
    // Meshes of the actors: skinned ones, and rigid ones including the glow quads of glowing lights.
    int skinnedMeshes = 0;
    int rigidMeshes = 0;
    // Joints of the skinned figure.
    int joints = 0;
    int rooms = 0;
    int roomMeshes = 0;
    int skyMeshes = 0;
    int portals = 0;
    int portalLinks = 0;
    // Set bytes of the room visibility matrix: its diagonal and the room graph's pairs.
    int visibilityBits = 0;
    int lights = 0;
    int glowMeshes = 0;
    int emitters = 0;
    // The scene's own materials and the built-in ones its id, torches and motion blur bring.
    int materials = 0;
};

// A picture to write as PNG: RGBA rows top to bottom.
struct Picture
{
    std::string path;
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgba;
};

// The generated scene the path tracer renders: a skinned figure, an actor with rigid props on
// animated pivots, two lights and a steam vent, three rooms of a hall with a sky, and a camera
// path over the whole test. Everything is computed from fixed numbers: the same bytes every time.
// A description whose objects come near the camera's path is refused (std::invalid_argument).
class DravokScene
{
public:
    static constexpr const char* sceneFile = "scene_dravok.xml";
    static constexpr const char* dataPath = "dravok/";
    static constexpr float durationSeconds = 56.0f;
    static constexpr float animationMultiplier = 1.0f;

    DravokScene();

    // Every file of the scene below the engine's read folder (pictures apart), by relative name.
    std::map<std::string, std::string> files() const;
    // The pictures the scene's built-in materials name, relative to the same folder.
    std::vector<Picture> pictures() const;
    SceneCounts counts() const;

    const std::vector<CameraKey>& cameraKeys() const { return camera; }
    // A box round each traced object, moving ones over their whole animation, named as the loaded
    // mesh is: the actors' meshes and the rooms' (the sky is a backdrop the eye is always inside).
    std::vector<ObjectBox> objectBoxes() const;
    // The actor of the skinned figure and the names of its animated joints.
    static constexpr const char* figureActor = "xActor_dravok_figure";
    // The one material without a file: it reads the scene's missing_mat, with a note.
    static constexpr const char* unfiledMaterial = "sky_mat";
    std::vector<std::string> jointNames() const;

    // One line of actors.txt with what it brings along.
    struct NodeLine
    {
        std::string name;
        std::string parent;
        // "_", "mesh", "skinned_mesh", "light" or "emitter", then its words.
        std::string type;
        std::string words;
        Matrix local;
        Matrix inverseBind;
    };
    struct ActorEntry
    {
        std::string name;
        std::vector<NodeLine> nodes;
    };
    struct RoomLine
    {
        std::string node;
        std::string room;
        std::string meshFile;
        std::string material;
        Matrix local;
    };

private:
    void describeFigure();
    void describeProps();
    void describeRooms();
    void describeCamera();

    std::vector<ActorEntry> actors;
    std::vector<RoomLine> roomLines;
    std::vector<std::array<float, 3>> portalVertices;
    std::vector<CameraKey> camera;
    // Files made while describing: meshes, tracks, lights, emitters, materials.
    std::map<std::string, std::string> extraFiles;
};

} // namespace scenegen
