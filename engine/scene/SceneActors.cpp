#include "engine/files/OS.h"
#include "engine/graph/Track.h"
#include "engine/scene/SceneHandler.h"

namespace QXE
{

namespace
{

std::unique_ptr<AnimationTrack> copyKeyframes(const AnimationTrack* track)
{
    if (!track)
        return nullptr;
    auto copy = std::make_unique<AnimationTrack>();
    copy->kind = track->kind;
    if (const KeyframeSequence* s = track->sequence.get())
    {
        auto sequence = std::make_unique<KeyframeSequence>();
        sequence->components = s->components;
        sequence->keyCount = s->keyCount;
        const auto keys = static_cast<std::size_t>(std::max(s->keyCount, 0));
        if (s->timesMs)
        {
            sequence->timesMs = std::make_unique<std::int32_t[]>(keys);
            std::copy(s->timesMs.get(), s->timesMs.get() + keys, sequence->timesMs.get());
        }
        if (s->values)
        {
            sequence->values = std::make_unique<float[]>(keys * s->components);
            std::copy(s->values.get(), s->values.get() + keys * s->components, sequence->values.get());
        }
        copy->sequence = std::move(sequence);
    }
    return copy;
}

// The replacement takes over the whole state of the node it replaces, in copies of its own,
// so destroying the replaced node frees nothing the replacement uses.
void takeOver(Mesh& to, const Mesh& from)
{
    to.phase = from.phase;
    to.inverseBindMatrix = from.inverseBindMatrix;
    to.localMatrix = from.localMatrix;
    to.worldMatrix = from.worldMatrix;
    to.previousWorldMatrix = from.previousWorldMatrix;
    to.scale = from.scale;
    to.visible = from.visible;
    to.alpha = from.alpha;
    to.randomScaleTrack = copyKeyframes(from.randomScaleTrack.get());
    to.positionTrack = copyTrack(from.positionTrack.get());
    to.orientationTrack = copyTrack(from.orientationTrack.get());
    to.visibilityTrack = copyTrack(from.visibilityTrack.get());
    to.alphaTrack = copyTrack(from.alphaTrack.get());
    to.boundsMin = from.boundsMin;
    to.boundsMax = from.boundsMax;
    to.center = from.center;
    to.fullGeometry = from.fullGeometry;
    to.lodGeometry = from.lodGeometry;
    to.setMaterials(from.materials[0], from.materials[1]);
    to.material = from.material;
    to.meshFile = from.meshFile;
    to.color = from.color;
    to.envMapIndex = from.envMapIndex;
    to.room = from.room;
}

} // namespace

void SceneHandler::finishActor(std::unique_ptr<Actor> actor, std::vector<PendingMesh>& pending)
{
    for (PendingMesh& record : pending)
    {
        if (!running())
            break;
        Mesh& m = *record.mesh;
        m.fullGeometry = loadMesh("meshes/" + record.meshFile, record.parent, actor.get());
        m.lodGeometry = loadMesh("meshes/lod/" + record.meshFile, record.parent, actor.get());
        m.geometry = m.fullGeometry;
        m.meshFile = record.meshFile;
        if (actor->shaderTrack)
        {
            Material* alternate = getMaterial(record.materialName + "2");
            m.setMaterials(getMaterial(record.materialName), alternate);
        }
        else
        {
            Material* named = getMaterial(record.materialName);
            m.setMaterials(named, getMaterial(record.materialName));
        }
        if (!m.geometry || !m.geometry->isSkinned())
            continue;
        if (jointPaletteSize != fullJointPalette && &m != actor->root.get())
            splitIntoPalettes(*actor, record);
        else if (!m.parent && actor->root && &m != actor->root.get())
        {
            m.name = "added skinned mesh";
            if (std::unique_ptr<Node> loose = actor->releaseLooseNode(&m))
                actor->root->adopt(std::move(loose));
        }
    }
    pending.clear();
    if (!actor->root)
    {
        // The dropped actor must not stay behind as the crosshair.
        if (crosshairActor == actor.get())
            crosshairActor = nullptr;
        return;
    }
    actors.push_back(std::move(actor));
    actors.back()->attachSootEmitters(files, dataPath);
}

void SceneHandler::splitIntoPalettes(Actor& actor, PendingMesh& record)
{
    Mesh* m = record.mesh;
    std::vector<std::unique_ptr<Mesh3>> parts;
    m->geometry->splitByJoints(*getMeshFactory(), parts, static_cast<unsigned>(jointPaletteSize), files);
    // The replaced node leaves its tree, or the actor's loose nodes, and goes once it is replaced.
    const std::unique_ptr<Node> replaced = m->parent ? m->parent->removeChild(m) : actor.releaseLooseNode(m);
    // The replaced node's children move to the first replacement (or to the parent when the
    // split kept nothing), so they are neither lost nor deleted with it.
    std::vector<std::unique_ptr<Node>> children;
    children.swap(m->children);
    Node* heir = record.parent;
    for (std::unique_ptr<Mesh3>& part : parts)
    {
        meshGeometries.push_back(std::move(part));
        Mesh3* g = meshGeometries.back().get();
        // Named after its palette, so every replacement of one node has a name of its own.
        Mesh* replacement =
            actor.place(std::make_unique<Mesh>(g->name + "_node", nullptr, &actor), record.parent);
        takeOver(*replacement, *m);
        replacement->geometry = g;
        if (heir == record.parent)
            heir = replacement;
    }
    for (std::unique_ptr<Node>& child : children)
        if (heir)
            heir->adopt(std::move(child));
        else
            child.reset();
    record.mesh = nullptr;
}

} // namespace QXE
