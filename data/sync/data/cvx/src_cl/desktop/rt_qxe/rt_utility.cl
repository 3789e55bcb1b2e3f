// Helpers shared by the mesh update, the path tracer, the sky and the debug kernels. Matrices are
// 16 floats in row-vector form (v x M, the translation in row 3), read as four float4 rows.

// Row `row` of the matrix at `matrix` in a buffer of matrices.
RT_INLINE float4 rtMatrixRow(__global const float4* matrices, int matrix, int row)
{
    return matrices[4 * matrix + row];
}

// v x M for a matrix given by its rows.
RT_INLINE float4 rtTransform(float4 v, float4 row0, float4 row1, float4 row2, float4 row3)
{
    return v.x * row0 + v.y * row1 + v.z * row2 + v.w * row3;
}

// Unit length over x, y, z with w 0; a zero vector stays zero instead of becoming NaN.
RT_INLINE float4 rtNormalizeDirection(float4 v)
{
    const float4 d = (float4)(v.xyz, 0.0f);
    const float lengthSquared = dot(d, d);
    return lengthSquared > 0.0f ? d * rsqrt(lengthSquared) : d;
}

// The direction through the centre of the work-item's pixel, interpolated between the camera
// block's corner rays; not normalised.
RT_INLINE float4 rtPixelDirection(__global const RtCamera* camera, float2 offset)
{
    const float fx = ((float)get_global_id(0) + offset.x) / (float)get_global_size(0);
    const float fy = ((float)get_global_id(1) + offset.y) / (float)get_global_size(1);
    const float4 top = mix(camera->topLeft, camera->topRight, fx);
    const float4 bottom = mix(camera->bottomLeft, camera->bottomRight, fx);
    return mix(top, bottom, fy);
}
