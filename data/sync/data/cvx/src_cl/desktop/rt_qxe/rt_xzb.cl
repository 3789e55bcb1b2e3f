// The trace's bookkeeping: clearing the hit records before a trace, the surface record at each
// path's hit (position, normals, textured albedo, emission), the sun's visibility on the first
// bounce, and the final 8-bit image.

// Hit-data kernels take the share of each material's normal-map strength they apply, in percent
// (the frame passes 100: the materials' own strengths).
#define PERCENT 0.01f
// A normal map never tilts the shading normal closer than this cosine to the surface's plane, so
// light does not leak through from behind.
#define MIN_SHADING_COSINE 0.05f

// Before each trace: no hit yet; the image is composed afresh at the end of the frame.
__kernel void clearBuffers(__global RtHit* hits, __global float4* accum)
{
    const int i = rtPixelIndex();
    hits[i] = rtNoHit();
    accum[i] = (float4)(0.0f);
}

RT_INLINE float3 barycentric(__global const float4* corners, int t, float u, float v)
{
    const int corner = 3 * t;
    return ((1.0f - u - v) * corners[corner] + u * corners[corner + 1] + v * corners[corner + 2]).xyz;
}

// The shading normal tilted by the material's normal map (tangent-space RGB, 0.5 = flat).
RT_INLINE float3 mappedNormal(float3 n, float3 geometric, float3 tangent, float3 texel, float strength)
{
    const float3 t0 = tangent - n * dot(n, tangent);
    const float tangentLength = length(t0);
    if (strength <= 0.0f || tangentLength <= 0.0f)
        return n;
    const float3 t = t0 / tangentLength;
    const float3 b = cross(n, t);
    const float3 m = texel * 2.0f - 1.0f;
    const float3 tilted = normalize(n * fmax(m.z, MIN_SHADING_COSINE) + (t * m.x + b * m.y) * strength);
    return dot(tilted, geometric) >= MIN_SHADING_COSINE ? tilted : n;
}

// The surface record of ray i's hit; position.w 0 where the ray was not traced or met nothing.
RT_INLINE RtSurface surfaceAt(int i, __global const RtHit* hits, __global const RtTriangle* tris,
                              __global const float4* normals, __global const float4* tangents,
                              __global const float2* uvs, __global const RtMaterial* materials,
                              __global const int* matIds, __global const uint* diffuseMap,
                              __global const uint* normalMap, __global const int* rayFlags,
                              __global const RtRay* rays, int normalPercent)
{
    RtSurface surface;
    const RtHit hit = hits[i];
    if (!(rayFlags[i] & RT_RAY_ACTIVE) || hit.triangle == RT_NO_TRIANGLE)
    {
        surface.position = surface.normal = surface.geometricNormal = (float4)(0.0f);
        surface.albedo = surface.emission = (float4)(0.0f);
        return surface;
    }
    const int t = hit.triangle;
    const RtRay ray = rays[i];
    const float3 direction = ray.direction.xyz;
    const RtTriangle triangle = tris[t];
    float3 geometric = normalize(cross(triangle.edge1.xyz, triangle.edge2.xyz));
    if (dot(geometric, direction) > 0.0f)
        geometric = -geometric;
    float3 n = barycentric(normals, t, hit.u, hit.v);
    n = dot(n, n) > 0.0f ? normalize(n) : geometric;
    if (dot(n, geometric) < 0.0f)
        n = -n;
    const int materialIndex = matIds[t];
    __global const RtMaterial* material = materials + materialIndex;
    float3 albedo = material->diffuse.xyz;
    if (material->region.z > 0)
    {
        const float2 uv = rtTriangleUv(uvs, t, hit.u, hit.v);
        albedo *= rtLinearFromSrgb(rtUnpackTexel(rtAtlasTexel(diffuseMap, material->region, uv)).xyz);
        const float3 normalTexel = rtUnpackTexel(rtAtlasTexel(normalMap, material->region, uv)).xyz;
        n = mappedNormal(n, geometric, barycentric(tangents, t, hit.u, hit.v), normalTexel,
                         material->params.y * (float)normalPercent * PERCENT);
    }
    surface.position = (float4)(ray.origin.xyz + direction * hit.distance, 1.0f);
    surface.normal = (float4)(n, hit.distance);
    surface.geometricNormal = (float4)(geometric, (float)materialIndex);
    surface.albedo = (float4)(clamp(albedo, 0.0f, 1.0f), material->params.x);
    surface.emission = (float4)(material->emission.xyz, (float)t);
    return surface;
}

// The first bounce's surfaces, also kept as the pixel's primary hit: position, shading normal,
// albedo, emission.
__kernel void generateHitDataPrim(__global const RtHit* hits, __global const RtTriangle* tris,
                                  __global const float4* points, __global const float4* normals,
                                  __global const float4* tangents, __global const float2* uvs,
                                  __global const RtMaterial* materials, __global const int* matIds,
                                  __global const uint* diffuseMap, __global const uint* maskMap,
                                  __global const uint* normalMap, __global const int* rayFlags,
                                  __global const RtRay* rays, __global float4* primaryHitData, int normalPercent,
                                  __global RtSurface* surfaces)
{
    const int i = rtPixelIndex();
    const RtSurface surface = surfaceAt(i, hits, tris, normals, tangents, uvs, materials, matIds, diffuseMap,
                                        normalMap, rayFlags, rays, normalPercent);
    surfaces[i] = surface;
    primaryHitData[4 * i] = surface.position;
    primaryHitData[4 * i + 1] = surface.normal;
    primaryHitData[4 * i + 2] = surface.albedo;
    primaryHitData[4 * i + 3] = surface.emission;
}

// The surfaces of every later bounce.
__kernel void generateHitData(__global const RtHit* hits, __global const RtTriangle* tris,
                              __global const float4* points, __global const float4* normals,
                              __global const float4* tangents, __global const float2* uvs,
                              __global const RtMaterial* materials, __global const int* matIds,
                              __global const uint* diffuseMap, __global const uint* maskMap,
                              __global const uint* normalMap, __global const int* rayFlags,
                              __global const RtRay* rays, int normalPercent, __global RtSurface* surfaces)
{
    const int i = rtPixelIndex();
    surfaces[i] = surfaceAt(i, hits, tris, normals, tangents, uvs, materials, matIds, diffuseMap, normalMap,
                            rayFlags, rays, normalPercent);
}

// 1 where the shadow ray toward the sun got away (or none was cast), 0 where something blocks it.
__kernel void generateHitDataShadow(__global const RtHit* hits, __global float* shadowMask)
{
    const int i = rtPixelIndex();
    shadowMask[i] = hits[i].triangle == RT_NO_TRIANGLE ? 1.0f : 0.0f;
}

// Display values 0..1 to 8-bit RGBA, opaque. fmax before fmin turns a NaN into 0.
__kernel void convertToUChar(__global const float4* accum, __global uchar4* output)
{
    const int i = rtPixelIndex();
    const float3 c = fmin(fmax(accum[i].xyz, 0.0f), 1.0f);
    output[i] = (uchar4)(convert_uchar3_sat(c * 255.0f + 0.5f), 255);
}
