/*
 * Checks a handler without loading a scene: its default values, its two cameras, the texture
 * compression setting and what it deletes when it goes. Smaller tests cover the types it holds or
 * uses: a mesh's choice of material, the environment map descriptor and the bounding box.
 * Ownership is tested by counting destructor calls, with the counters living in the test and
 * outlasting the objects.
 */
#include "engine/scene/SceneHandler.h"

#include "engine/materials/CubeEnvMapDescriptor.h"
#include "engine/math/BoundingBox.h"
#include "engine/scene/Hooks.h"
#include "engine/test/SceneTesting.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <utility>

namespace
{

using Handler = enginetest::TestHandler;

// Counts its own deletions, so a test sees how often an owner deletes it.
template <typename Base> class Counted : public Base
{
public:
    // The counter comes first and the remaining arguments go to Base's constructor, so
    // Counted<QXE::Mesh>(n) makes a default mesh.
    template <typename... Args>
    explicit Counted(int& deletedCount, Args&&... args)
        : Base(std::forward<Args>(args)...), deleted(deletedCount)
    {
    }
    // Being an override, this also runs when an owner deletes the object through a pointer to
    // Base, which is how the handler holds it.
    ~Counted() override { ++deleted; }

private:
    // A reference, so the counter must outlive the object; declare it before the owner.
    int& deleted;
};

// Compares the projection with that of a camera set up by setPerspective instead of with sixteen
// written numbers. The size 512 by 512 gives the aspect of 1 checked above it. Only the call's
// arguments need changing if the defaults change.
void expectDefaultCamera(const QXE::Camera& camera)
{
    EXPECT_FLOAT_EQ(camera.fov, 60.0f);
    EXPECT_FLOAT_EQ(camera.aspect, 1.0f);
    EXPECT_FALSE(camera.portrait);
    EXPECT_FLOAT_EQ(camera.nearZ, 0.001f);
    EXPECT_FLOAT_EQ(camera.farZ, 100.0f);
    QXE::Camera reference;
    reference.setPerspective(60.0f, 512, 512, 0.001f, 100.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(camera.projection.m[i], reference.projection.m[i]);
}

} // namespace

// Pins the values a handler has before anything is loaded or set. Code that relies on a default,
// such as the 512 by 512 viewport matching the cameras' projection, depends on these staying in
// step.
TEST(EngineSceneHandler, ConstructorDefaults)
{
    Handler h;
    EXPECT_FALSE(h.softShadowEnabled);
    EXPECT_EQ(h.shadowMethod, "");
    EXPECT_EQ(h.playTime, 0);
    EXPECT_EQ(h.backgroundColor.x, 0.0f);
    EXPECT_EQ(h.fogDensity, 0.0f);
    // Both light directions start as (0, 1, 0) and not as zero, while the light's colour starts
    // black.
    EXPECT_EQ(h.lightDirection.y, 1.0f);
    EXPECT_EQ(h.baseLightDirection.y, 1.0f);
    EXPECT_EQ(h.lightDirection.x, 0.0f);
    EXPECT_EQ(h.lightColor.z, 0.0f);
    EXPECT_EQ(h.cameraNear, 1.0f);
    EXPECT_EQ(h.animationMultiplier, 1.0f);
    EXPECT_FALSE(h.colorTextureIsSrgb);
    EXPECT_FALSE(h.depthOfFieldEnabled);
    EXPECT_FALSE(h.torchesEnabled);
    EXPECT_EQ(h.dataPath, "");
    EXPECT_EQ(h.primaryMeshPath, "");
    EXPECT_EQ(h.fpsCameraFov, 60.0f);
    EXPECT_EQ(h.envMapSize, 64);
    EXPECT_EQ(h.shadowMapSize, 64);
    EXPECT_EQ(h.numShadows, 0);
    EXPECT_FALSE(h.motionBlurEnabled);

    EXPECT_EQ(h.sceneId, 6);
    EXPECT_TRUE(h.loadTextures);
    EXPECT_EQ(h.textureCompression, "");
    EXPECT_EQ(h.jointPaletteSize, 32);
    EXPECT_EQ(h.progress, nullptr);
    EXPECT_EQ(h.frameCounter, 0);
    EXPECT_FALSE(h.fpsCameraMode);
    EXPECT_FLOAT_EQ(h.nearPlane, 0.001f);
    EXPECT_FLOAT_EQ(h.farPlane, 100.0f);
    EXPECT_EQ(h.viewportWidth, 512);
    EXPECT_EQ(h.viewportHeight, 512);
    EXPECT_EQ(h.fpsOrientation.m[0], 1.0f);
    EXPECT_EQ(h.previousViewProjection.m[15], 1.0f);
    EXPECT_TRUE(h.materials.empty());
    EXPECT_TRUE(h.meshGeometries.empty());
    EXPECT_TRUE(h.actors.empty());
    EXPECT_EQ(h.activeCameraTrack, nullptr);
    // The arrays have fixed size, so empty means null entries here, not a size of zero.
    for (int i = 0; i < QXE::sceneCameraCount; ++i)
    {
        EXPECT_EQ(h.cameraPositionTracks[i], nullptr);
        EXPECT_EQ(h.cameraFocusTracks[i], nullptr);
    }
    EXPECT_EQ(h.torchMaterial, nullptr);
    EXPECT_EQ(h.particleGeometry, nullptr);
    EXPECT_EQ(h.lensFlareMesh, nullptr);
}

TEST(EngineSceneHandler, TwoCamerasWithTheFreeOneActive)
{
    Handler h;
    ASSERT_NE(h.fpsCamera, nullptr);
    ASSERT_NE(h.trackCamera, nullptr);
    EXPECT_NE(h.fpsCamera.get(), h.trackCamera.get());
    // activeCamera is a plain pointer to one of the two owned cameras, not a third one.
    EXPECT_EQ(h.activeCamera, h.fpsCamera.get());
    expectDefaultCamera(*h.fpsCamera);
    expectDefaultCamera(*h.trackCamera);
}

// Two ETC1 variants are stored as plain "ETC1". The match depends on case, so "etc1to565" is kept
// as given, as are other names and the empty one.
TEST(EngineSceneHandler, TextureCompressionNames)
{
    const struct
    {
        const char* given;
        const char* stored;
    } cases[] = {{"ETC1to565", "ETC1"},      {"ETC1to888", "ETC1"}, {"ETC1", "ETC1"},
                 {"etc1to565", "etc1to565"}, {"ASTC", "ASTC"},      {"", ""}};
    for (const auto& c : cases)
    {
        // A new handler for each row, so a value left by the row before can't make a check pass.
        Handler h;
        h.setTextureCompression(c.given);
        EXPECT_EQ(h.textureCompression, c.stored) << c.given;
    }
}

// Fills nearly every container, destroys the handler and counts the deletions. Too few would mean
// something is left behind, too many that two owners delete the same object.
TEST(EngineSceneHandler, ReleasesWhatItOwnsOnceAndWhatItOnlyUsesNever)
{
    int meshesDeleted = 0;
    int materialsDeleted = 0;
    int usedMaterialDeleted = 0;
    auto h = std::make_unique<Handler>();
    auto actor = std::make_unique<QXE::Actor>("a");
    // The root has to exist before the mesh, which is given it as parent.
    actor->root = std::make_unique<QXE::Node>("root", QXE::PLAIN_NODE, nullptr, actor.get());
    // No smart pointer holds this mesh: the parent passed to the constructor takes it over, so the
    // test must not delete it. The count of 4 below includes it.
    auto* mesh = new Counted<QXE::Mesh>(meshesDeleted, "m", actor->root.get(), actor.get());
    h->actors.push_back(std::move(actor));
    h->materials.push_back(std::make_unique<Counted<QXE::Material>>(materialsDeleted, "stone"));
    h->meshGeometries.push_back(h->getMeshFactory()->create("meshes/rock.mesh"));
    // A borrowed pointer: the geometry belongs to meshGeometries, and the mesh only uses it.
    mesh->geometry = h->meshGeometries.back().get();
    // The mesh only uses its materials; the second belongs to nobody here.
    Counted<QXE::Material> used(usedMaterialDeleted, "used");
    mesh->setMaterials(h->materials.back().get(), &used);
    h->rooms.push_back(std::make_unique<QXE::XRoom>("xRoom_01"));
    h->rooms.back()->meshes.push_back(std::make_unique<Counted<QXE::Mesh>>(meshesDeleted));
    h->portals.push_back(std::make_unique<QXE::Portal>("xPortal1"));
    h->portalLinks.push_back(std::make_unique<QXE::PortalLink>());
    h->roomVisibility.push_back({1});
    h->activeCameraTrack = std::make_unique<QXE::TrackNode>();
    h->cameraFovTracks[31] = std::make_unique<QXE::TrackNode>();
    h->lensFlareMesh =
        std::make_unique<Counted<QXE::Mesh>>(meshesDeleted, "lens_flare_mesh", nullptr, nullptr);
    h->skyMeshes.push_back(std::make_unique<Counted<QXE::Mesh>>(meshesDeleted, "sky", nullptr, nullptr));
    // A null entry must be passed over when the handler releases its textures.
    h->textures.push_back(nullptr);
    h->envMaps.emplace_back();

    // Destroyed here and not at the end of the scope, as the counts are read right after.
    h.reset();
    EXPECT_EQ(meshesDeleted, 4) << "the actor's, the room's, the lens flare and the sky mesh, each once";
    EXPECT_EQ(materialsDeleted, 1);
    EXPECT_EQ(usedMaterialDeleted, 0);
}

TEST(EngineSceneHandler, MeshNodeMaterials)
{
    QXE::Material base("base");
    QXE::Material alternate("alternate");
    QXE::Mesh mesh;
    EXPECT_EQ(mesh.type, QXE::MESH_NODE);
    // The bounds start inside out, the minimum at the largest float and the maximum at the lowest,
    // so the first real point replaces both.
    EXPECT_EQ(mesh.boundsMin.x, 3.4028235e38f);
    EXPECT_EQ(mesh.boundsMax.z, -3.4028235e38f);
    mesh.setMaterials(&base, &alternate);
    EXPECT_EQ(mesh.material, &base);
    mesh.selectMaterial(1);
    EXPECT_EQ(mesh.material, &alternate);
    mesh.selectMaterial(0);
    EXPECT_EQ(mesh.material, &base);
    // The base material is already chosen at this point, so this shows that 2 doesn't pick the
    // alternate, not whether it keeps or resets the choice.
    mesh.selectMaterial(2);
    EXPECT_EQ(mesh.material, &base);
}

TEST(EngineCubeEnvMapDescriptor, StartsZeroAndCopiesMemberWise)
{
    QXE::CubeEnvMapDescriptor d;
    EXPECT_EQ(d.name, "");
    EXPECT_EQ(d.position.x, 0.0f);
    for (float c : d.faceColors)
        EXPECT_EQ(c, 0.0f);
    d.name = "hall";
    d.position.set(1.0f, 2.0f, 3.0f);
    d.faceColors[17] = 0.5f;
    // Copied before any further change, with a string, a vector and an array entry checked on the
    // copy.
    const QXE::CubeEnvMapDescriptor copy = d;
    EXPECT_EQ(copy.name, "hall");
    EXPECT_EQ(copy.position.z, 3.0f);
    EXPECT_EQ(copy.faceColors[17], 0.5f);
}

TEST(EngineBoundingBox, MergesAndCompares)
{
    QXE::BoundingBox box;
    EXPECT_EQ(box.minimum.x, 3.4028235e38f);
    EXPECT_EQ(box.maximum.y, -3.4028235e38f);
    QXE::BoundingBox other;
    other.minimum.set(-1.0f, 2.0f, 0.0f);
    other.maximum.set(1.0f, 3.0f, 5.0f);
    // Merging into a fresh box gives exactly the other one, as its inside-out limits lose every
    // comparison.
    QXE::merge(box, other);
    EXPECT_TRUE(QXE::equal(box.minimum, other.minimum));
    EXPECT_TRUE(QXE::equal(box.maximum, other.maximum));
    QXE::BoundingBox more;
    more.minimum.set(0.0f, -4.0f, 1.0f);
    more.maximum.set(2.0f, 0.0f, 1.0f);
    // Each axis is handled alone. The minimum takes y = -4 from the new box and keeps -1 and 0;
    // the maximum takes x = 2 and keeps 3 and 5.
    QXE::merge(box, more);
    EXPECT_TRUE(QXE::equal(box.minimum, QXE::Vector3D(-1.0f, -4.0f, 0.0f)));
    EXPECT_TRUE(QXE::equal(box.maximum, QXE::Vector3D(2.0f, 3.0f, 5.0f)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN is unequal even to itself, so a vector holding one never equals its own copy.
    EXPECT_FALSE(QXE::equal(QXE::Vector3D(nan, 0.0f, 0.0f), QXE::Vector3D(nan, 0.0f, 0.0f)));
}
