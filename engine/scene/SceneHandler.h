#pragma once

#include "engine/emitters/AnimatedEmitter.h"
#include "engine/files/File.h"
#include "engine/graph/Actor.h"
#include "engine/graph/Camera.h"
#include "engine/graph/Light.h"
#include "engine/graph/Mesh.h"
#include "engine/graph/Mesh3.h"
#include "engine/graph/MeshFactory.h"
#include "engine/graph/Portal.h"
#include "engine/graph/PortalLink.h"
#include "engine/graph/TrackNode.h"
#include "engine/graph/XRoom.h"
#include "engine/materials/CubeEnvMapDescriptor.h"
#include "engine/materials/Material.h"
#include "engine/materials/Texture.h"
#include "engine/materials/TextureFactory.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector3D.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tinyxml.h>
#include <vector>

namespace QXE
{

constexpr int sceneCameraCount = 32;

// A mesh line of an actor, completed once the actor's list ends.
struct PendingMesh
{
    Node* parent = nullptr;
    Mesh* mesh = nullptr;
    std::string meshFile;
    std::string materialName;
};

// The scenes a scene file name's marker selects ("_dravok." gives SCENE_DRAVOK), in the order the
// markers are searched; the id chooses built-ins, material and emitter types and the room graph.
enum SceneId : std::int32_t
{
    SCENE_TAMARU = 0,
    SCENE_DRAVOK = 1,
    SCENE_3 = 2,
    SCENE_31 = 3,
    SCENE_4 = 4,
    SCENE_VDB = 5,
    // No file name has matched yet.
    SCENE_UNKNOWN = 6
};

// The scene id that a marker in the scene file name gives; none when the name holds none.
std::optional<SceneId> sceneIdOf(const std::string& fileName);

// A picture of a built-in material: its slot, its file and whether only a loaded picture joins
// the handler's textures.
struct BuiltInTexture
{
    int slot = 0;
    std::string file;
    bool onlyWhenLoaded = false;
};

// The owner of everything a loaded scene consists of. Its members are public: the loaders and
// the application read and fill them directly. The application derives from it to supply the
// texture and mesh factories.
class SceneHandler
{
public:
    static constexpr SceneId unknownScene = SCENE_UNKNOWN;
    // A skinned-mesh palette that needs no split.
    static constexpr std::int32_t fullJointPalette = 32;
    // Load results besides 0: the scene has no active-camera track; a stop was requested.
    static constexpr int missingCameraCode = 3;
    static constexpr int stopCode = 10;

    SceneHandler();
    virtual void onLoadFinished() {}
    virtual TextureFactory* getTextureFactory() = 0;
    virtual MeshFactory* getMeshFactory() = 0;
    // Releases the scene in a fixed order: the visibility rows, the cameras, the sky meshes,
    // the geometries, the rooms, portals and links, the actors, the materials, the textures,
    // the camera tracks and the lens-flare mesh.
    virtual ~SceneHandler();
    SceneHandler(const SceneHandler&) = delete;
    SceneHandler& operator=(const SceneHandler&) = delete;

    // "ETC1to565" and "ETC1to888" both select the "ETC1" image folder.
    void setTextureCompression(const std::string& name);

    // Loads the scene of the XML file below the read folder: settings, built-in materials and
    // geometries, the scene folder, then every actor posed at 0. Returns 0, stopCode, or the
    // folder loader's code. A missing actors.txt (IOException) and a room graph that names a
    // missing portal (std::runtime_error) leave it as exceptions.
    int Process_Load(unsigned jointLimitHint, const std::string& sceneFile);
    // The camera pose at the time: pose (identity on entry) gets the camera's axes as its rows
    // and its position as the last row.
    void evaluateCamera(unsigned timeMs, Matrix4x4& pose, float& fov, Vector3D& focus) const;
    // Poses cameras and actors at animationTime; the path tracer poses the scene itself.
    virtual void animate();
    // A glowing quad below the light, half its colour.
    Mesh* addGlowMesh(Light& light, Actor& actor);

    // Reads the scene folder below dataPath: 0, missingCameraCode or stopCode.
    int loadSceneFolder();
    // The light of "lights/" + name, under the parent and the actor; null when the file is
    // missing or does not open.
    Light* loadLightFile(const std::string& name, Node* parent, Actor* actor);
    // Links two rooms (the last of each name) once, through the named portal when there is one;
    // throws std::runtime_error "Missing portals.txt" when the portal does not exist.
    void addPortalLink(const std::string& nameA, const std::string& nameB, const char* portalName);
    void setRoomVisible(const std::string& nameA, const std::string& nameB);
    // The links and visibility fixed for sceneId.
    void applyRoomGraph();
    XRoom* findRoom(const std::string& name) const;

    // The scene settings of the XML file below the read folder; a missing file keeps the
    // defaults.
    void readSceneSettings(const std::string& path);
    // One setting element: its name is the key, its text the value.
    void applySceneSetting(const TiXmlElement& element);

    // The geometry of a "meshes/" or "meshes/lod/" path below the primary mesh folder or the
    // data folder, read once and shared; null when the file is missing or does not add up.
    Mesh3* loadMesh(const std::string& path, Node* parent, Actor* actor);

    // Gives the actor's mesh nodes their geometry and materials, splits skinned geometry into
    // joint palettes when the palette is smaller than 32, then files the actor (an actor
    // without a root is dropped). The pending list is emptied.
    void finishActor(std::unique_ptr<Actor> actor, std::vector<PendingMesh>& pending);

    // The material of that name: found in materials, or made and read from "materials/". When
    // neither its file nor the fallback reads, the first material (null when there is none).
    Material* getMaterial(const std::string& name);
    // False only when neither the material file nor "missing_mat" opens.
    bool loadMaterial(Material& material, const std::string& path);
    // Whether path + ".cfg" exists; its lines set the material's type, factors and defines.
    bool readMaterialConfig(Material& material, const std::string& path);
    // False when the first word names no texture slot.
    bool readTextureLine(Material& material, const std::vector<std::string>& words);
    // The settings chosen by words in the material's name, for materials without a ".cfg".
    void applyBuiltInMaterialSettings(Material* material);
    std::string imageFolder() const { return "images_" + textureCompression + "/"; }

    // An emitter read from "emitters/" + name under the parent and the actor, with its particles
    // and started; null when its file does not open.
    AnimatedEmitter* loadEmitter(const std::string& name, Node* parent, Actor* actor);

    // Settings of the scene XML.
    bool softShadowEnabled = false;
    std::string shadowMethod;
    std::int32_t playTime = 0;
    Vector3D backgroundColor;
    float fogDensity = 0.0f;
    Vector3D lightDirection{0.0f, 1.0f, 0.0f};
    Vector3D baseLightDirection{0.0f, 1.0f, 0.0f};
    Vector3D lightColor;
    float cameraNear = 1.0f;
    float animationMultiplier = 1.0f;
    bool colorTextureIsSrgb = false;
    bool depthOfFieldEnabled = false;
    bool torchesEnabled = false;
    Vector3D cameraPosition;
    std::string dataPath;
    std::string primaryMeshPath;
    // Where the scene's files are read and its levels of detail written, for the run that loads
    // it; the application sets it before Process_Load.
    RunFolder files;
    float fpsCameraFov = 60.0f;
    std::int32_t envMapSize = 64;
    // Nothing reads it; the same default as the environment maps.
    std::int32_t shadowMapSize = 64;
    std::int32_t numShadows = 0;
    bool motionBlurEnabled = false;

    // Scene state.
    SceneId sceneId = unknownScene;
    bool loadTextures = true;
    std::string textureCompression;
    std::int32_t jointPaletteSize = fullJointPalette;
    // Not owned; raised at three points of a load.
    float* progress = nullptr;
    std::uint32_t animationTime = 0;
    std::int32_t frameCounter = 0;
    bool fpsCameraMode = false;
    std::unique_ptr<Camera> fpsCamera;
    std::unique_ptr<Camera> trackCamera;
    Camera* activeCamera = nullptr;
    float nearPlane = 0.001f;
    float farPlane = 100.0f;
    std::int32_t viewportWidth = 512;
    std::int32_t viewportHeight = 512;
    float focusDistance = 0.0f;
    Vector3D cameraTarget;
    Matrix4x4 fpsOrientation;
    Matrix4x4 previousViewProjection;
    std::vector<CubeEnvMapDescriptor> envMaps;
    std::vector<std::unique_ptr<Mesh3>> meshGeometries;
    std::vector<std::unique_ptr<Material>> materials;
    // Null entries are allowed.
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<std::unique_ptr<Mesh>> skyMeshes;
    std::vector<std::unique_ptr<XRoom>> rooms;
    std::vector<std::unique_ptr<Portal>> portals;
    std::vector<std::unique_ptr<PortalLink>> portalLinks;
    // Row i, byte j: room i sees room j.
    std::vector<std::vector<std::uint8_t>> roomVisibility;
    std::vector<std::unique_ptr<Actor>> actors;
    Actor* crosshairActor = nullptr;
    std::unique_ptr<Mesh> lensFlareMesh;

    // Built-in materials, also held by materials; null when not created.
    Material* torchMaterial = nullptr;
    Material* glowMaterial = nullptr;
    Material* shadowCasterMaterial = nullptr;
    Material* shadowReceiverMaterial = nullptr;
    Material* planarReflectionMaterial = nullptr;
    Material* lensFlareMaterial = nullptr;
    Material* envMapGenMaterial = nullptr;
    Material* smokeMaterial = nullptr;
    Material* steamMaterial = nullptr;
    Material* motionBlurMaterial = nullptr;
    Material* instancedFireMaterial = nullptr;
    Material* instancedSmokeMaterial = nullptr;
    Material* instancedSparkMaterial = nullptr;
    // Built-in geometries, also held by meshGeometries.
    Mesh3* sparkGeometry = nullptr;
    Mesh3* billboardGeometry = nullptr;
    Mesh3* particleGeometry = nullptr;

    std::unique_ptr<TrackNode> activeCameraTrack;
    std::unique_ptr<TrackNode> cameraPositionTracks[sceneCameraCount];
    std::unique_ptr<TrackNode> cameraOrientationTracks[sceneCameraCount];
    std::unique_ptr<TrackNode> cameraFovTracks[sceneCameraCount];
    std::unique_ptr<TrackNode> cameraFocusTracks[sceneCameraCount];
    // Not owned.
    std::set<Material*> videoMaterials;

private:
    void splitIntoPalettes(Actor& actor, PendingMesh& record);

    // Loading steps.
    void addSceneBuiltIns();
    void addDravokBuiltIns();
    void addHallBuiltIns();
    Material* addBuiltInMaterial(const char* name, const std::vector<BuiltInTexture>& slots);
    Material* addShadowMaterial(const char* role);
    Mesh3* addBuiltInGeometry(const char* name, const std::function<void(Mesh3&)>& build, float lod);
    void progressMark(float mark);
    // "animations/" + name into the slot when it exists and reads; false otherwise.
    bool loadSceneTrack(std::unique_ptr<TrackNode>& slot, const std::string& name);
    int loadCameraTracks();
    void loadActors();
    void readActorLine(const char* line, std::unique_ptr<Actor>& current, std::vector<PendingMesh>& pending);
    void startActor(const std::string& name, std::unique_ptr<Actor>& current,
                    std::vector<PendingMesh>& pending);
    // The mesh, light or emitter a line's type asks for; null for a plain node or a file that gave none.
    Node* createTypedObject(const std::string& type, const std::vector<std::string>& typeWords, Node* parent,
                            Actor& actor, std::vector<PendingMesh>& pending);
    // A node whose parent word is the actor's name becomes its root; one without a parent is kept loose.
    void placeInActor(Node& object, const std::string& parentWord, Actor& actor);
    void loadNodeTracks(Node& object);
    int loadRooms();
    void readRoomLine(const char* line);
    int loadPortals();
    void loadEnvMaps();
    void loadCubeLinks();
    Node* findSceneNode(const std::string& name) const;
    void loadCubeMapColors();
    void buildTorches();
    void buildTorch(const Light& light);
    void scaleTexCoords();
    void poseTrackCamera(Camera& camera, std::uint32_t timeMs, Vector3D* focusOut) const;
    void animateActor(Actor& actor, std::int32_t t, std::int32_t t0);
};

} // namespace QXE
