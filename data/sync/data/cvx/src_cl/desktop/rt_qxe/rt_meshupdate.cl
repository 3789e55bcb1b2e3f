// The per-frame update of the animated ("dynamic") triangles: their corners from object space
// into the scene's world-space streams, then one box and one centroid per dynamic triangle for
// the bounds reduction and the BVH build.
//
// Numbering: the dynamic triangles follow the static ones. A mesh's corners are read from the
// dynamic vertex streams at 3 x (its first triangle - the static count) and written to the
// scene's streams at 3 x (its first triangle). One work-item per corner.

// Moves one corner's position, normal and tangent by the matrix given by its rows. Normals and
// tangents are renormalised (joint blends scale them); the tangent's w, its handedness, is kept.
RT_INLINE void rtMoveCorner(int source, int target, float4 row0, float4 row1, float4 row2, float4 row3,
                            __global const float4* dynamicVerts, __global const float4* dynamicNorms,
                            __global const float4* dynamicTangs, __global float4* points, __global float4* normals,
                            __global float4* tangents)
{
    const float4 p = dynamicVerts[source];
    const float4 n = dynamicNorms[source];
    const float4 t = dynamicTangs[source];
    points[target] = (float4)(rtTransform((float4)(p.xyz, 1.0f), row0, row1, row2, row3).xyz, 1.0f);
    normals[target] = rtNormalizeDirection(rtTransform((float4)(n.xyz, 0.0f), row0, row1, row2, row3));
    tangents[target] =
        (float4)(rtNormalizeDirection(rtTransform((float4)(t.xyz, 0.0f), row0, row1, row2, row3)).xyz, t.w);
}

// Adds weight x joint matrix to the rows of a skinning matrix.
RT_INLINE void rtAddJoint(__global const float4* jointMatrices, int joint, float weight, float4* row0, float4* row1,
                          float4* row2, float4* row3)
{
    *row0 += weight * rtMatrixRow(jointMatrices, joint, 0);
    *row1 += weight * rtMatrixRow(jointMatrices, joint, 1);
    *row2 += weight * rtMatrixRow(jointMatrices, joint, 2);
    *row3 += weight * rtMatrixRow(jointMatrices, joint, 3);
}

// The corner's skinning matrix: the weighted sum of its four joints' matrices.
__kernel void skinVertsToWorld(int firstDynamicRelative, int firstTriangle, int firstSkinnedTriangle,
                               __global const float4* dynamicVerts, __global const float4* dynamicNorms,
                               __global const float4* dynamicTangs, __global const float4* skinWeights,
                               __global const int4* skinJoints, __global const float4* jointMatrices,
                               __global float4* points, __global float4* normals, __global float4* tangents)
{
    const int corner = get_global_id(0);
    const int source = 3 * firstDynamicRelative + corner;
    const int target = 3 * firstTriangle + corner;
    const int skin = 3 * firstSkinnedTriangle + corner;
    const float4 weight = skinWeights[skin];
    const int4 joint = skinJoints[skin];
    float4 row0 = (float4)(0.0f), row1 = (float4)(0.0f), row2 = (float4)(0.0f), row3 = (float4)(0.0f);
    rtAddJoint(jointMatrices, joint.x, weight.x, &row0, &row1, &row2, &row3);
    rtAddJoint(jointMatrices, joint.y, weight.y, &row0, &row1, &row2, &row3);
    rtAddJoint(jointMatrices, joint.z, weight.z, &row0, &row1, &row2, &row3);
    rtAddJoint(jointMatrices, joint.w, weight.w, &row0, &row1, &row2, &row3);
    rtMoveCorner(source, target, row0, row1, row2, row3, dynamicVerts, dynamicNorms, dynamicTangs, points, normals,
                 tangents);
}

// The whole mesh moves with one world matrix.
__kernel void rigidVertsToWorld(int firstDynamicRelative, int firstTriangle, int rigidMesh,
                                __global const float4* dynamicVerts, __global const float4* dynamicNorms,
                                __global const float4* dynamicTangs, __global const float4* rigidTransforms,
                                __global float4* points, __global float4* normals, __global float4* tangents)
{
    const int corner = get_global_id(0);
    const int source = 3 * firstDynamicRelative + corner;
    const int target = 3 * firstTriangle + corner;
    const float4 row0 = rtMatrixRow(rigidTransforms, rigidMesh, 0);
    const float4 row1 = rtMatrixRow(rigidTransforms, rigidMesh, 1);
    const float4 row2 = rtMatrixRow(rigidTransforms, rigidMesh, 2);
    const float4 row3 = rtMatrixRow(rigidTransforms, rigidMesh, 3);
    rtMoveCorner(source, target, row0, row1, row2, row3, dynamicVerts, dynamicNorms, dynamicTangs, points, normals,
                 tangents);
}

// Box (w 0) and centroid (w 0) of dynamic triangle i from its world-space corners. The BVH build
// writes the triangle records themselves, in scene order, from the same corners.
__kernel void worldVertsToTris(int firstDynamicTriangle, __global const float4* points, __global RtBox* triAabbs,
                               __global float4* triCentroids)
{
    const int i = get_global_id(0);
    const int corner = 3 * (firstDynamicTriangle + i);
    const float4 noW = (float4)(1.0f, 1.0f, 1.0f, 0.0f);
    const float4 a = points[corner] * noW;
    const float4 b = points[corner + 1] * noW;
    const float4 c = points[corner + 2] * noW;
    triAabbs[i].minCorner = fmin(fmin(a, b), c);
    triAabbs[i].maxCorner = fmax(fmax(a, b), c);
    triCentroids[i] = (a + b + c) * (1.0f / 3.0f);
}
