/*
 * Sets up a scene and then poses it for each frame. Process_Load picks the scene id from the file
 * name, creates the built-in materials and meshes for that id, loads the scene folder and hangs
 * glow meshes on the lights that ask for one. The handler's lists own the materials, textures and
 * geometries, while members such as glowMaterial are plain pointers into them. animate() works in
 * a fixed order: it chooses and poses the camera first, because animateActor sorts the emitters'
 * particles against activeCamera, then poses the actors, and updates the camera's matrices last.
 */
#include "engine/emitters/Emitter.h"
#include "engine/files/Image.h"
#include "engine/files/OS.h"
#include "engine/graph/Track.h"
#include "engine/math/Numbers.h"
#include "engine/math/Quaternion.h"
#include "engine/scene/Hooks.h"
#include "engine/scene/SceneHandler.h"

#include <algorithm>
#include <utility>

namespace QXE
{

namespace
{

// Markers of the scene file name and the ids they give, searched in this order.
const std::pair<const char*, SceneId> sceneMarkers[] = {
    {"_tamaru.", SCENE_TAMARU}, {"_dravok.", SCENE_DRAVOK}, {"_3.", SCENE_3},
    {"_31.", SCENE_31},         {"_4.", SCENE_4},           {"_vdb.", SCENE_VDB}};

// Palettes of 16 joints fit a device that takes fewer than 230 joint vectors.
constexpr unsigned smallJointLimit = 230;
constexpr std::int32_t smallJointPalette = 16;
constexpr unsigned builtInParticles = 100;
constexpr float builtInLodThreshold = 100.0f;
constexpr float glowLodThreshold = 1.0f;
constexpr float glowHalfSize = 1.5f;
// A glow mesh keeps scale 1: its scale track only gives it the torches' key layout.
constexpr std::int32_t glowScaleKeys = 22600;
// At 5 ms a key, the 22600 keys cover about 113 seconds.
constexpr std::int32_t glowScaleStepMs = 5;
constexpr float defaultCameraFov = 45.0f;
constexpr float tamaruCameraFov = 47.333f;
// The previous pose, for motion blur, is taken this long before the current one.
constexpr std::int32_t previousPoseMs = 5;
constexpr float defaultFocusDistance = 5.0f;

// Gives the ending of the shadow material names for a shadow method. Any other method text gives
// null, which addShadowMaterial turns into having no shadow material at all.
const char* shadowSuffix(const std::string& method)
{
    if (method == "depth map(depth)")
        return "depth_depth";
    if (method == "depth map(color)")
        return "depth_color";
    if (method == "simple projective")
        return "projective";
    return nullptr;
}

// Track values preset as a sample of nothing: (0, 0, 0, 1).
void sampleAt(float* value, const TrackNode* track, float seconds)
{
    // The preset makes a null track usable by every caller: the first three values read as a zero
    // position, and all four as the identity rotation with w last.
    value[0] = value[1] = value[2] = 0.0f;
    value[3] = 1.0f;
    if (track)
        evaluateTrack(value, track, seconds, 0.0f);
}

} // namespace

// The first marker found anywhere in the name wins. Each marker ends in a dot, so "_3." does not
// match "hall_31.txt" and the two scenes stay apart whatever their order in the table. No match
// gives nullopt.
std::optional<SceneId> sceneIdOf(const std::string& fileName)
{
    for (const auto& [marker, id] : sceneMarkers)
        if (fileName.find(marker) != std::string::npos)
            return id;
    return std::nullopt;
}

// Creates a material, loads a texture for each listed slot and returns a pointer that the
// materials list owns. The pointer survives growth of the list, since only the unique_ptr moves
// and not the material.
Material* SceneHandler::addBuiltInMaterial(const char* name, const std::vector<BuiltInTexture>& slots)
{
    materials.emplace_back(createMaterial(name));
    Material* material = materials.back().get();
    for (const BuiltInTexture& slot : slots)
    {
        std::unique_ptr<Texture> texture =
            getTextureFactory()->loadTexture(files, Image::SINGLE, slot.file, 0);
        // The raw pointer is taken before the texture is moved into the list. A failed load leaves
        // the slot null.
        material->textures[slot.slot] = texture.get();
        // Without onlyWhenLoaded a failed load still adds a null entry, so code that walks the
        // textures list has to test each entry before using it.
        if (texture || !slot.onlyWhenLoaded)
            textures.push_back(std::move(texture));
    }
    applyBuiltInMaterialSettings(material);
    return material;
}

// Builds the name from role and method: "caster" with "depth map(color)" gives
// "shadow_caster_depth_color". Returns null for a method without a suffix, so the shadow members
// may be null.
Material* SceneHandler::addShadowMaterial(const char* role)
{
    const char* suffix = shadowSuffix(shadowMethod);
    if (!suffix)
        return nullptr;
    return addBuiltInMaterial((std::string("shadow_") + role + "_" + suffix).c_str(), {});
}

// The build step has to fill the mesh before buildLod works on it. The list keeps ownership and
// the caller gets a plain pointer.
Mesh3* SceneHandler::addBuiltInGeometry(const char* name, const std::function<void(Mesh3&)>& build, float lod)
{
    std::unique_ptr<Mesh3> geometry = getMeshFactory()->create(name);
    build(*geometry);
    geometry->buildLod(files, lod);
    meshGeometries.push_back(std::move(geometry));
    return meshGeometries.back().get();
}

// Reads sceneId, torchesEnabled, motionBlurEnabled and shadowMethod, so these must have their
// final values before the call.
void SceneHandler::addSceneBuiltIns()
{
    if (torchesEnabled)
        glowMaterial = addBuiltInMaterial(
            "glow", {{0, "glow.png"}, {1, "glow.png"}, {2, "glow.png"}, {3, "glow.png"}, {4, "glow.png"}});
    shadowCasterMaterial = addShadowMaterial("caster");
    if (motionBlurEnabled && sceneId == SCENE_DRAVOK)
        motionBlurMaterial = addBuiltInMaterial("mblur", {});
    switch (sceneId)
    {
    case SCENE_TAMARU:
        torchMaterial = addBuiltInMaterial("torch", {{0, "torch.png"}, {1, "noise2d.png"}});
        shadowReceiverMaterial = addShadowMaterial("receiver");
        planarReflectionMaterial = addBuiltInMaterial("planar_reflection", {});
        break;
    case SCENE_DRAVOK:
        addDravokBuiltIns();
        break;
    case SCENE_3:
    case SCENE_31:
        addHallBuiltIns();
        break;
    // The remaining scenes get only the materials created above the switch.
    default:
        break;
    }
}

void SceneHandler::addDravokBuiltIns()
{
    shadowReceiverMaterial = addShadowMaterial("receiver");
    planarReflectionMaterial = addBuiltInMaterial("planar_reflection", {});
    // The world picture is optional: only a loaded one joins the textures.
    smokeMaterial = addBuiltInMaterial("smoke", {{0, "steam_sprite.png"},
                                                 {1, dataPath + imageFolder() + "world.png", true},
                                                 {2, "smoke_mask.png"},
                                                 {3, "smoke_normal.png"}});
    steamMaterial = addBuiltInMaterial("steam", {{0, "steam_sprite.png"}});
    particleGeometry = addBuiltInGeometry(
        "particle", [](Mesh3& g) { g.createParticles(builtInParticles); }, builtInLodThreshold);
}

void SceneHandler::addHallBuiltIns()
{
    lensFlareMaterial = addBuiltInMaterial("lens_flare", {{0, "lensflaref.png"}});
    envMapGenMaterial = addBuiltInMaterial("env_map_gen", {});
    instancedFireMaterial = addBuiltInMaterial("instanced_fire", {});
    instancedSmokeMaterial = addBuiltInMaterial("instanced_smoke", {});
    instancedSparkMaterial = addBuiltInMaterial("instanced_spark", {{0, "spark_sprite.png"}});
    lensFlareMesh = std::make_unique<Mesh>("lens_flare_mesh", nullptr, nullptr);
    // The flare material has to exist by now, since the mesh takes its pointer here. The mesh
    // itself belongs to lensFlareMesh, its geometry to the shared list.
    lensFlareMesh->setMaterials(lensFlareMaterial, lensFlareMaterial);
    lensFlareMesh->geometry = addBuiltInGeometry(
        "lens_flare", [](Mesh3& g) { g.createLensFlare(); }, builtInLodThreshold);
    sparkGeometry = addBuiltInGeometry(
        "spark_geom", [](Mesh3& g) { g.createSparkGeometry(); }, builtInLodThreshold);
    billboardGeometry = addBuiltInGeometry(
        "billboard", [](Mesh3& g) { g.createQuad(-1.0f, 1.0f, -1.0f, 1.0f, 0.0f); }, builtInLodThreshold);
}

// Progress only rises: with 0.25 already reached, a mark of 0.2 changes nothing and 0.25 is logged
// again. Without a progress target nothing is logged either.
void SceneHandler::progressMark(float mark)
{
    if (!progress)
        return;
    if (*progress < mark)
        *progress = mark;
    note("PROGRESS: %.2f", static_cast<double>(*progress));
}

// Returns 0 on success, stopCode when running() turns false between two stages, or the non-zero
// code of loadSceneFolder. What earlier stages added stays in the lists after an early return.
int SceneHandler::Process_Load(unsigned jointLimitHint, const std::string& sceneFile)
{
    // A name without a marker is only logged; sceneId keeps its earlier value and loading goes on
    // with it.
    if (const std::optional<SceneId> id = sceneIdOf(sceneFile))
        sceneId = *id;
    else
        note("Process_Load: invalid scene!");
    if (sceneId == SCENE_DRAVOK)
        motionBlurEnabled = true;
    // This compares enum values, so the order of SceneId matters. A hint of 229 selects the small
    // palette, while 230 leaves jointPaletteSize as it was.
    if (sceneId > SCENE_TAMARU && jointLimitHint < smallJointLimit)
        jointPaletteSize = smallJointPalette;

    readSceneSettings(sceneFile);
    addSceneBuiltIns();
    if (!running())
        return stopCode;

    progressMark(0.1f);
    const int code = loadSceneFolder();
    // Marked before the code is checked, so a failed folder load also reports 0.2.
    progressMark(0.2f);
    if (code != 0)
        return code;

    // The free camera looks along its first axis.
    cameraTarget.set(cameraPosition.x + fpsOrientation(0, 0), cameraPosition.y + fpsOrientation(1, 0),
                     cameraPosition.z + fpsOrientation(2, 0));
    if (!running())
        return stopCode;

    for (const std::unique_ptr<Actor>& actor : actors)
    {
        // Copied: a glow mesh joins the lights' trees, not the list.
        const std::vector<Node*> lights = actor->lights;
        for (Node* node : lights)
        {
            auto* light = static_cast<Light*>(node);
            if (light->glow)
                addGlowMesh(*light, *actor);
        }
        // The tree is posed before computeBounds, the same order that animateActor keeps. An actor
        // without a root skips only the pose.
        if (actor->root)
        {
            AnimationContext context;
            actor->root->animate(false, context);
        }
        actor->computeBounds();
    }
    if (!running())
        return stopCode;

    onLoadFinished();
    progressMark(0.3f);
    return 0;
}

// The light owns the new mesh, while the quad, 3 units on a side, goes to the handler's geometry
// list. Each glowing light gets a quad of its own.
Mesh* SceneHandler::addGlowMesh(Light& light, Actor& actor)
{
    Mesh* glow = light.adopt(std::make_unique<Mesh>("glow_mesh", nullptr, &actor));
    glow->setMaterials(glowMaterial, glowMaterial);
    Mesh3* geometry = addBuiltInGeometry(
        "glow",
        [](Mesh3& g) { g.createQuad(-glowHalfSize, glowHalfSize, -glowHalfSize, glowHalfSize, 0.0f); },
        glowLodThreshold);
    glow->geometry = geometry;
    glow->fullGeometry = geometry;
    // The glow takes half the light's colour: (1, 0.6, 0.2) becomes (0.5, 0.3, 0.1).
    glow->color.set(light.color[0] * 0.5f, light.color[1] * 0.5f, light.color[2] * 0.5f);
    glow->createRandomScaleTrack(glowScaleKeys, glowScaleStepMs, 0.0f);
    return glow;
}

void SceneHandler::evaluateCamera(unsigned timeMs, Matrix4x4& pose, float& fov, Vector3D& focus) const
{
    const float t = static_cast<float>(timeMs) / 1000.0f;
    float value[4];
    sampleAt(value, activeCameraTrack.get(), t);
    // The track value is cut to a whole camera index, so 2.9 selects camera 2. A value that does
    // not fit an int, lies outside the cameras or names one without a position track falls back to
    // camera 0. The range tests must stay ahead of the array access.
    int i = truncatedTo<int>(value[0]).value_or(0);
    if (i < 0 || i >= sceneCameraCount || !cameraPositionTracks[i])
        i = 0;

    // A missing position or orientation track gives the identity for it.
    float position[4];
    float orientation[4];
    sampleAt(position, cameraPositionTracks[i].get(), t);
    sampleAt(orientation, cameraOrientationTracks[i].get(), t);
    if (!cameraPositionTracks[i])
        position[0] = position[1] = position[2] = 0.0f;
    if (!cameraOrientationTracks[i])
    {
        orientation[0] = orientation[1] = orientation[2] = 0.0f;
        orientation[3] = 1.0f;
    }

    fov = defaultCameraFov;
    if (cameraFovTracks[i])
    {
        sampleAt(value, cameraFovTracks[i].get(), t);
        fov = value[0];
    }
    // This scene's angle overrides even a field of view track.
    if (sceneId == SCENE_TAMARU)
        fov = tamaruCameraFov;

    // A camera without a focus track borrows that of camera 0; if that is missing too, the focus
    // is the origin.
    const TrackNode* focusTrack =
        cameraFocusTracks[i] ? cameraFocusTracks[i].get() : cameraFocusTracks[0].get();
    focus.set(0.0f, 0.0f, 0.0f);
    if (focusTrack)
    {
        sampleAt(value, focusTrack, t);
        focus.set(value[0], value[1], value[2]);
    }

    translate(pose, Vector3D(position[0], position[1], position[2]));
    float angle = 0.0f;
    Vector3D axis;
    // Tracks store w last, but the Quaternion constructor is given it first.
    toAxisAngle(Quaternion(orientation[3], orientation[0], orientation[1], orientation[2]), angle, axis);
    rotate(pose, -angle, axis, false);
}

// Aims the camera at the track pose for timeMs but does not call update(), so the caller must do
// that before reading viewProjection. focusOut may be null.
void SceneHandler::poseTrackCamera(Camera& camera, std::uint32_t timeMs, Vector3D* focusOut) const
{
    Matrix4x4 pose;
    float fov = 0.0f;
    Vector3D focus;
    evaluateCamera(timeMs, pose, fov, focus);
    camera.setPerspective(fov, static_cast<unsigned>(viewportWidth), static_cast<unsigned>(viewportHeight),
                          nearPlane, farPlane);
    // pose(3, ...) is the eye and pose(1, ...) the up direction. pose(2, ...) points backwards, so
    // it is subtracted to get a point in front of the camera.
    const Vector3D eye(pose(3, 0), pose(3, 1), pose(3, 2));
    camera.lookAt(eye, Vector3D(eye.x - pose(2, 0), eye.y - pose(2, 1), eye.z - pose(2, 2)),
                  Vector3D(pose(1, 0), pose(1, 1), pose(1, 2)));
    if (focusOut)
        *focusOut = focus;
}

void SceneHandler::animate()
{
    ++frameCounter;
    const auto t = static_cast<std::uint32_t>(scaledTimeMs(animationTime, animationMultiplier));
    // Signed, because it goes below zero at the start: t = 3 gives -2.
    const std::int32_t t0 = static_cast<std::int32_t>(t) - previousPoseMs;

    if (fpsCameraMode || !activeCameraTrack)
    {
        fpsCamera->lookAt(cameraPosition, cameraTarget, Vector3D(0.0f, 1.0f, 0.0f));
        focusDistance = defaultFocusDistance;
        activeCamera = fpsCamera.get();
        // Taken ahead of the update() call at the end of this method.
        previousViewProjection = fpsCamera->viewProjection;
    }
    else
    {
        Vector3D focus;
        poseTrackCamera(*trackCamera, t, &focus);
        activeCamera = trackCamera.get();
        // The view looks along negative z, so a focus at z = -7 in view space is at distance 7.
        focusDistance = -transformPoint(trackCamera->view, focus).z;
        Camera previous;
        // Tracks hold their first value before 0 s, so the first frames take the pose at 0.
        poseTrackCamera(previous, static_cast<std::uint32_t>(std::max(t0, 0)), nullptr);
        previous.update();
        previousViewProjection = previous.viewProjection;
    }

    for (const std::unique_ptr<Actor>& actor : actors)
        animateActor(*actor, static_cast<std::int32_t>(t), t0);

    // Worked out in floating point from the unscaled time, because t holds whole milliseconds
    // only: 3 ms at a multiplier of 0.5 is 0.0015 s here.
    const float videoSeconds = static_cast<float>(animationTime) * animationMultiplier / 1000.0f;
    for (Material* material : videoMaterials)
        material->updateVideo(videoSeconds);
    activeCamera->setNearFar(nearPlane, farPlane);
    activeCamera->update();
}

void SceneHandler::animateActor(Actor& actor, std::int32_t t, std::int32_t t0)
{
    if (!actor.root)
        return;
    if (actor.shaderTrack)
    {
        float value[4];
        // The track value is inverted and then cut: 1 gives state 0, 0 gives state 1, and 0.7
        // gives 0.
        sampleAt(value, actor.shaderTrack.get(), static_cast<float>(t) / 1000.0f);
        // A state past the integers selects neither material, as any state but 0 and 1 does.
        actor.shaderState = truncatedTo<std::int32_t>(1.0f - value[0]).value_or(-1);
        for (Node* node : actor.meshes)
            static_cast<Mesh*>(node)->selectMaterial(actor.shaderState);
    }
    AnimationContext current;
    current.timeMs = t;
    actor.root->animate(false, current);
    // The second pass, marked by true, stores the earlier pose. Unlike the camera's, its time is
    // not held at 0.
    AnimationContext previous;
    previous.timeMs = t0;
    actor.root->animate(true, previous);
    actor.computeBounds();
    for (Node* node : actor.meshes)
    {
        auto* mesh = static_cast<Mesh*>(node);
        if (mesh->geometry && mesh->geometry->isSkinned())
        {
            mesh->geometry->updateJointMatrices();
            // This replaces the matrix the mesh node had with the root's, so it has to follow the
            // animate passes.
            mesh->worldMatrix = actor.root->worldMatrix;
        }
    }
    for (Node* node : actor.emitters)
    {
        auto* emitter = static_cast<Emitter*>(node);
        emitter->update(static_cast<std::uint32_t>(t));
        emitter->sortByDepth(*activeCamera);
    }
}

} // namespace QXE
