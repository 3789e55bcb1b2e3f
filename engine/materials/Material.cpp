/*
 * Brings a material to its starting state and lets go of what it owns. Construction and later
 * resets share resetToDefaults, so both assign the same values.
 */
#include "engine/materials/Material.h"

namespace QXE
{

Material::Material(const char* materialName) : Object(MATERIAL, materialName ? materialName : "")
{
    // A virtual call made during construction runs this class's version, not a subclass override.
    resetToDefaults();
}

// Releases in a fixed order: array texture, u track, v track. Member destruction alone would go in
// reverse declaration order.
Material::~Material()
{
    arrayTexture.reset();
    uAnimationTrack.reset();
    vAnimationTrack.reset();
}

void Material::startVideo(const std::string&) {}

void Material::updateVideo(float) {}

void Material::resetToDefaults()
{
    arrayTexture.reset();
    uAnimationTrack.reset();
    vAnimationTrack.reset();
    materialType = 0;
    for (Texture*& slot : textures)
        slot = nullptr;
    diffuseIntensity = 1.0f;
    specularIntensity = 0.0f;
    reflectIntensity = 0.0f;
    specularExponent = 1.0f;
    transparency = 0.0f;
    tessellationScale = 1.0f;
    tessellationBias = 0.0f;
    for (int i = 0; i < shaderVariantCount; ++i)
    {
        shaderNames[i].clear();
        defines[i].clear();
    }
    fresnelIntensity = 0.0f;
    fresnelExponent = 0.0f;
    fresnelColorBoost = 0.0f;
    billboard = false;
    twoSided = false;
    shadowCaster = true;
    shadowOnly = false;
    transparent = false;
    auxiliaryFlag = false;
    reflective = false;
    anisotropy = 0;
}

} // namespace QXE
