#pragma once

#include "engine/math/Vector3D.h"

#include <string>

namespace QXE
{

// A cube environment map: where it is and one colour per face, faces in the colour file's order.
class CubeEnvMapDescriptor
{
public:
    CubeEnvMapDescriptor() = default;
    CubeEnvMapDescriptor(const CubeEnvMapDescriptor&) = default;
    CubeEnvMapDescriptor& operator=(const CubeEnvMapDescriptor&) = default;
    virtual ~CubeEnvMapDescriptor();

    std::string name;
    Vector3D position;
    float faceColors[18] = {};
};

} // namespace QXE
