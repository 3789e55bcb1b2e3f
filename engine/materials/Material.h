#pragma once

#include "engine/graph/Object.h"
#include "engine/graph/TrackNode.h"
#include "engine/materials/Texture.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace QXE
{

constexpr int textureSlotCount = 13;
constexpr int shaderVariantCount = 3;

// What a material file describes. The scene handler owns the textures the slots point to;
// the material owns its array texture and its two texture-coordinate tracks.
class Material : public Object
{
public:
    explicit Material(const char* materialName);
    ~Material() override;

    // Hooks a video-playing material overrides; they do nothing here.
    virtual void reservedMaterialHookA() {}
    virtual void reservedMaterialHookB() {}
    virtual void startVideo(const std::string& videoPath);
    virtual void updateVideo(float timeSeconds);
    virtual void reservedMaterialHookC() {}
    // Back to the values a new material has; texture slots are cleared, not deleted.
    virtual void resetToDefaults();

    std::int32_t materialType = 0;
    Texture* textures[textureSlotCount] = {};
    float textureParams[textureSlotCount][2] = {};
    bool textureSwitches[textureSlotCount][2] = {};
    std::unique_ptr<Texture> arrayTexture;
    float diffuseIntensity = 1.0f;
    float specularIntensity = 0.0f;
    float reflectIntensity = 0.0f;
    float specularExponent = 1.0f;
    float transparency = 0.0f;
    float tessellationScale = 1.0f;
    float tessellationBias = 0.0f;
    std::string shaderNames[shaderVariantCount];
    std::set<std::string> defines[shaderVariantCount];
    float fresnelIntensity = 0.0f;
    float fresnelExponent = 0.0f;
    float fresnelColorBoost = 0.0f;
    bool billboard = false;
    bool twoSided = false;
    bool shadowCaster = true;
    bool shadowOnly = false;
    bool transparent = false;
    bool auxiliaryFlag = false;
    bool reflective = false;
    std::uint8_t anisotropy = 0;
    std::unique_ptr<TrackNode> uAnimationTrack;
    std::unique_ptr<TrackNode> vAnimationTrack;
    // Set only by the built-in settings; a reset keeps them.
    std::set<std::string> engineDefines;
};

} // namespace QXE
