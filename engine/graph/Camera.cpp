/*
 * Builds the view and projection matrices, then combines them in update() into the
 * view-projection, its sky variant and the frustum planes. The setters leave those combined
 * results stale until update() runs. Points are row vectors, with translation in elements 12 to
 * 14.
 */
#include "engine/graph/Camera.h"

#include <cmath>

namespace QXE
{

namespace
{

Vector4D column(const Matrix4x4& m, int k)
{
    return {m.m[k], m.m[4 + k], m.m[8 + k], m.m[12 + k]};
}

Vector4D normalizedPlane(const Vector4D& p)
{
    const float l = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    // Dividing w as well makes a dot product with a point a true distance.
    return {p.x / l, p.y / l, p.z / l, p.w / l};
}

} // namespace

Camera::Camera()
{
    // The view is not built from eye and target until lookAt is called.
    setNearFar(nearZ, farZ);
    update();
}

void Camera::lookAt(const Vector3D& eyePosition, const Vector3D& targetPosition, const Vector3D& upDirection)
{
    eye = eyePosition;
    target = targetPosition;
    up = upDirection;
    QXE::lookAt(view, eye, target, up);
}

void Camera::setPerspective(float fovDegrees, unsigned int width, unsigned int height, float nearPlane,
                            float farPlane)
{
    portrait = width < height;
    // Long side over short side either way: 1080 by 1920 gives 1.78, and update() turns the image.
    aspect = portrait ? static_cast<float>(height) / static_cast<float>(width)
                      : static_cast<float>(width) / static_cast<float>(height);
    fov = fovDegrees;
    setNearFar(nearPlane, farPlane);
}

void Camera::setNearFar(float nearPlane, float farPlane)
{
    nearZ = nearPlane;
    farZ = farPlane;
    // x + y / depth runs from 0 at the near plane to 1 at the far one, so the two must differ.
    depthParams.set(farZ / (farZ - nearZ), nearZ * farZ / (nearZ - farZ), nearZ, farZ);
    perspective(projection, fov, aspect, nearZ, farZ);
}

void Camera::update()
{
    multiply(viewProjection, view, projection);
    Matrix4x4 rotationOnly = view;
    rotationOnly.m[12] = rotationOnly.m[13] = rotationOnly.m[14] = 0.0f;
    multiply(skyViewProjection, rotationOnly, projection);
    // Taken before the quarter turn, so LEFT and TOP refer to the unturned image.
    updateFrustumPlanes();
    if (portrait)
    {
        Matrix4x4 quarterTurn;
        rotate(quarterTurn, 90.0f, Vector3D(0.0f, 0.0f, 1.0f), false);
        multiply(viewProjection, viewProjection, quarterTurn);
        multiply(skyViewProjection, skyViewProjection, quarterTurn);
    }
}

void Camera::updateFrustumPlanes()
{
    const Vector4D x = column(viewProjection, 0);
    const Vector4D y = column(viewProjection, 1);
    const Vector4D z = column(viewProjection, 2);
    const Vector4D w = column(viewProjection, 3);
    // A point is inside when -w <= x <= w, so w + x is not negative on the inner side.
    frustumPlanes[LEFT] = normalizedPlane(w + x);
    frustumPlanes[RIGHT] = normalizedPlane(w + -x);
    frustumPlanes[BOTTOM] = normalizedPlane(w + y);
    frustumPlanes[TOP] = normalizedPlane(w + -y);
    frustumPlanes[FAR] = normalizedPlane(w + -z);
    frustumPlanes[NEAR] = normalizedPlane(w + z);
}

} // namespace QXE
