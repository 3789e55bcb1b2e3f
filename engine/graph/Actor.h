#pragma once

#include "engine/graph/Node.h"
#include "engine/graph/Object.h"
#include "engine/graph/TrackNode.h"
#include "engine/math/BoundingBox.h"
#include "engine/math/Vector3D.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QXE
{

struct RunFolder;

// A group of nodes that move together: owns the root of their tree and files its mesh, light
// and emitter nodes, which leave the lists when they are deleted.
class Actor : public Object
{
public:
    explicit Actor(const std::string& actorName);
    // The shader track, then the whole tree, which empties the lists on its way.
    ~Actor() override;

    void addNode(Node* node);
    void removeNode(Node* node);
    // Takes a node out of looseNodes and hands it to the caller (to place in a tree); null when
    // it is not there.
    [[nodiscard]] std::unique_ptr<Node> releaseLooseNode(Node* node);
    // A new node of the actor under its parent, which owns it, or among the loose nodes when it
    // has none.
    template <typename T> T* place(std::unique_ptr<T> node, Node* parent)
    {
        if (parent)
            return parent->adopt(std::move(node));
        T* placed = node.get();
        looseNodes.push_back(std::move(node));
        return placed;
    }

    // The box of the tree's moving or far nodes, grown by the margin and scale; nothing
    // without a root. An actor that includes no point keeps the empty box.
    void computeBounds();
    // A "soot" emitter below every emitter of type 6, sharing its rate track file.
    void attachSootEmitters(const RunFolder& place, const std::string& dataPath);

    Vector3D boundsMargin{0.1f, 0.1f, 0.1f};
    Vector3D boundsScale{1.2f, 1.2f, 1.2f};
    BoundingBox bounds;
    std::unique_ptr<Node> root;
    // Nodes of the actor that are in no tree: read without a known parent, or a root that a
    // later root displaced. Kept so they live as long as the lists that name them.
    std::vector<std::unique_ptr<Node>> looseNodes;
    std::unique_ptr<TrackNode> shaderTrack;
    // Not owned.
    std::vector<Node*> meshes;
    std::vector<Node*> lights;
    std::vector<Node*> emitters;
    // Written every frame from the shader track.
    std::int32_t shaderState = 0;

private:
    std::vector<Node*>* listFor(const Node* node);
};

} // namespace QXE
