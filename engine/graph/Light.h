#pragma once

#include "engine/graph/Node.h"
#include "engine/graph/TrackNode.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QXE
{

// A light source in an actor's tree. Flicker makes animate switch it at random; glow gives it
// a glow mesh after loading.
class Light : public Node
{
public:
    enum Kind : std::int32_t
    {
        PARALLEL = 129,
        OMNI = 130,
        SPOT = 131
    };

    Light(const std::string& lightNodeName, Node* parentNode, Object* owningActor);
    ~Light() override;

    float intensity = 1.0f;
    // -1 until an intensity is read.
    float radius = -1.0f;
    float color[3] = {1.0f, 1.0f, 1.0f};
    std::int32_t lightKind = OMNI;
    float fov = 180.0f;
    bool castShadow = false;
    bool glow = false;
    bool lensFlare = false;
    bool flicker = false;
    bool coneMesh = false;
    std::unique_ptr<TrackNode> intensityTrack;
    // Keeps the light's own name when the node is renamed.
    std::string lightName;
};

} // namespace QXE
