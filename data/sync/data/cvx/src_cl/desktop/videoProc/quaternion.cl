// Quaternions (x, y, z, w) for rotations; the transform kernel turns points about the z axis.

float4 quatFromAxisAngle(float3 axis, float radians)
{
    const float halfAngle = 0.5f * radians;
    return (float4)(normalize(axis) * sin(halfAngle), cos(halfAngle));
}

float4 quatMultiply(float4 a, float4 b)
{
    return (float4)(a.w * b.xyz + b.w * a.xyz + cross(a.xyz, b.xyz), a.w * b.w - dot(a.xyz, b.xyz));
}

// q p q*, for a unit quaternion q.
float3 quatRotate(float4 q, float3 p)
{
    const float3 t = 2.0f * cross(q.xyz, p);
    return p + q.w * t + cross(q.xyz, t);
}
