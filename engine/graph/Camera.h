#pragma once

#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector3D.h"
#include "engine/math/Vector4D.h"

namespace QXE
{

// A look-at pose with a perspective projection, the view-projection, a sky view-projection
// without translation and the six frustum planes. Portrait output turns the image a quarter.
class Camera
{
public:
    enum Plane
    {
        LEFT = 0,
        RIGHT = 1,
        BOTTOM = 2,
        TOP = 3,
        FAR = 4,
        NEAR = 5
    };

    Camera();

    void lookAt(const Vector3D& eyePosition, const Vector3D& targetPosition, const Vector3D& upDirection);
    void setPerspective(float fovDegrees, unsigned int width, unsigned int height, float nearZ, float farZ);
    void setNearFar(float nearZ, float farZ);
    // Callers call this after changing the pose or the projection.
    void update();

    Vector4D depthParams{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3D eye{0.0f, 0.0f, 0.0f};
    Vector3D target{0.0f, 0.0f, 1.0f};
    Vector3D up{0.0f, 1.0f, 0.0f};
    Matrix4x4 view;
    Matrix4x4 projection;
    Matrix4x4 viewProjection;
    Matrix4x4 skyViewProjection;
    float fov = 60.0f;
    float aspect = 1.0f;
    float nearZ = 0.001f;
    float farZ = 100.0f;
    Vector4D frustumPlanes[6];
    bool portrait = false;

private:
    void updateFrustumPlanes();
};

} // namespace QXE
