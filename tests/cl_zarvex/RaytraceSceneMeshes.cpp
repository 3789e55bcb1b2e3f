/*
 * Numbers a scene's triangles for the path tracer and produces the matrices that move the animated
 * ones. collectSceneMeshes comes first: it counts the static triangles and files the animated
 * meshes into groups, which appendSkinningValues and animateSceneMeshes then walk in the same
 * order. That shared order ties a mesh's triangles, joint indices and matrices together, so a
 * change to it in one function has to be made in the others. The groups hold plain pointers into
 * the scene, which must stay alive while they are used.
 */
#include "engine/math/Numbers.h"
#include "engine/scene/SceneHandler.h"
#include "tests/cl_zarvex/RaytraceScene.h"

namespace
{

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

std::int32_t triangleCount(const QXE::Mesh& mesh)
{
    return mesh.geometry ? std::int32_t(mesh.geometry->indices.size() / 3) : 0;
}

bool isSkinned(const QXE::Mesh& mesh)
{
    return mesh.geometry && mesh.geometry->isSkinned();
}

// Light volumes and decals are not surfaces the path tracer hits.
bool isTracedRoomMesh(const QXE::Mesh& mesh)
{
    // A mesh without geometry stays in the list but adds no triangles, as triangleCount gives 0
    // for it.
    if (!mesh.geometry)
        return true;
    const std::string& name = mesh.geometry->name;
    return !contains(name, "vollight2Shape") && !contains(name, "vollight1") && !contains(name, "decal");
}

void fileActorMeshes(QXE::Actor& actor, RaytraceSceneData& data, DynamicGroup& group)
{
    // d is the offset inside the group. With firstTriangle 409087, a skinned mesh of 10 triangles
    // and a rigid one of 4 start at 409087 and 409097, whatever their order in actor.meshes. A
    // mesh without geometry counts as rigid and still gets an entry.
    std::int32_t d = 0;
    for (bool skinnedPass : {true, false})
        for (QXE::Node* node : actor.meshes)
        {
            auto* mesh = static_cast<QXE::Mesh*>(node);
            if (isSkinned(*mesh) != skinnedPass)
                continue;
            const std::int32_t count = triangleCount(*mesh);
            (skinnedPass ? group.skinned : group.rigid).push_back({mesh, group.firstTriangle + d, count});
            (skinnedPass ? data.skinnedMeshCount : data.rigidMeshCount) += 1;
            (skinnedPass ? data.skinnedTriangleCount : data.rigidTriangleCount) += count;
            data.dynamicTriangleCount += count;
            d += count;
        }
    group.triangleCount = d;
}

} // namespace

std::vector<const QXE::Mesh*> tracedStaticMeshes(const QXE::SceneHandler& scene)
{
    std::vector<const QXE::Mesh*> meshes;
    for (const auto& room : scene.rooms)
        for (const auto& mesh : room->meshes)
            if (isTracedRoomMesh(*mesh))
                meshes.push_back(mesh.get());
    // The first sky mesh is the backdrop the sky faces replace.
    for (std::size_t i = 1; i < scene.skyMeshes.size(); ++i)
        meshes.push_back(scene.skyMeshes[i].get());
    return meshes;
}

void collectSceneMeshes(const QXE::SceneHandler& scene, RaytraceSceneData& data)
{
    data.triangleBase = 0;
    data.staticTriangleCount = RaytraceSceneData::datasetStaticTriangles;
    for (const QXE::Mesh* mesh : tracedStaticMeshes(scene))
        data.staticTriangleCount += triangleCount(*mesh);

    data.firstDynamicTriangle = data.staticTriangleCount;
    data.dynamicTriangleCount = 0;
    data.skinnedMeshCount = data.rigidMeshCount = 0;
    data.skinnedTriangleCount = data.rigidTriangleCount = 0;
    data.groups.clear();
    for (const auto& actor : scene.actors)
    {
        if (contains(actor->name, "decal"))
            continue;
        DynamicGroup group;
        group.actor = actor.get();
        // Taken before fileActorMeshes raises dynamicTriangleCount, so a group starts right where
        // the previous one ended.
        group.firstTriangle = data.dynamicTriangleCount + data.staticTriangleCount + data.triangleBase;
        fileActorMeshes(*actor, data, group);
        data.groups.push_back(std::move(group));
    }
}

void appendSkinningValues(const RaytraceSceneData& data, std::vector<float>& weights,
                          std::vector<std::int32_t>& joints)
{
    int s = 0;
    std::vector<float> vertexWeights;
    std::vector<int> vertexJoints;
    for (const DynamicGroup& group : data.groups)
        for (const DynamicMeshEntry& entry : group.skinned)
        {
            const QXE::Mesh3& geometry = *entry.mesh->geometry;
            vertexWeights.clear();
            vertexJoints.clear();
            // s counts skinned meshes across all groups, so the second one's joint offset is
            // maxJoints; animateSceneMeshes appends the joint matrices in the same sequence.
            geometry.getSkinningData(QXE::maxJoints * s, vertexWeights, vertexJoints);
            for (std::uint16_t v : geometry.indices)
            {
                // at(): a corner past the vertices with skinning data is a broken mesh, not a read
                // past the list.
                for (int k = 0; k < 4; ++k)
                {
                    weights.push_back(vertexWeights.at(4 * std::size_t(v) + k));
                    joints.push_back(vertexJoints.at(4 * std::size_t(v) + k));
                }
            }
            s += 1;
        }
}

void animateSceneMeshes(QXE::SceneHandler& scene, const RaytraceSceneData& data, std::uint32_t t,
                        std::vector<float>& jointMatrices, std::vector<float>& rigidTransforms)
{
    const std::int32_t time = QXE::scaledTimeMs(t, scene.animationMultiplier);
    // Every actor with a root is animated, untraced decals included, before the first matrix is
    // read below.
    for (const auto& actor : scene.actors)
        if (actor->root)
        {
            QXE::AnimationContext context;
            context.timeMs = time;
            context.visible = true;
            actor->root->animate(false, context);
        }
    jointMatrices.clear();
    rigidTransforms.clear();
    for (const DynamicGroup& group : data.groups)
    {
        for (const DynamicMeshEntry& entry : group.skinned)
        {
            entry.mesh->geometry->updateJointMatrices();
            entry.mesh->geometry->appendJointMatrices(jointMatrices);
        }
        // Rigid meshes without triangles get their matrix too, which keeps positions in
        // rigidTransforms in step with the entries.
        for (const DynamicMeshEntry& entry : group.rigid)
            entry.mesh->appendWorldMatrix(rigidTransforms);
    }
}
