// Debug views of the scene: primary rays from the camera block, the nearest hits shaded by their
// normal or their diffuse texture, and conversion to 8-bit RGBA. The calculator's tuning uses the
// clear and the primary rays to measure the intersection kernels. One work-item per pixel.

// Shade of rays that hit nothing.
#define DEBUG_MISS ((float4)(0.0f, 0.0f, 0.0f, 1.0f))

__kernel void clearBuffersDebug(__global RtHit* hits, __global float4* accum)
{
    const int i = rtPixelIndex();
    hits[i] = rtNoHit();
    accum[i] = (float4)(0.0f);
}

// One active ray per pixel from the eye through the pixel's centre, with a unit direction.
// pixelData: per pixel the ray's origin, its direction, then (x, y) of the pixel centre in
// image units 0..1 and a zero float4.
__kernel void generatePrimaryRaysDebug(__global const RtCamera* camera, __global int* rayFlags, __global RtRay* rays,
                                       __global float4* pixelData)
{
    const int i = rtPixelIndex();
    const float4 origin = (float4)(camera->eye.xyz, 1.0f);
    const float4 direction = rtNormalizeDirection(rtPixelDirection(camera, (float2)(0.5f)));
    rayFlags[i] = RT_RAY_ACTIVE;
    rays[i].origin = origin;
    rays[i].direction = direction;
    pixelData[4 * i] = origin;
    pixelData[4 * i + 1] = direction;
    pixelData[4 * i + 2] = (float4)(((float)get_global_id(0) + 0.5f) / (float)get_global_size(0),
                                    ((float)get_global_id(1) + 0.5f) / (float)get_global_size(1), 0.0f, 0.0f);
    pixelData[4 * i + 3] = (float4)(0.0f);
}

// The interpolated corner normal of the hit, mapped from -1..1 to 0..1 per channel.
__kernel void generateHitDataDebug_Normal(__global const RtHit* hits, __global const float4* normals,
                                          __global float4* accum)
{
    const int i = rtPixelIndex();
    const RtHit hit = hits[i];
    if (hit.triangle == RT_NO_TRIANGLE)
    {
        accum[i] = DEBUG_MISS;
        return;
    }
    const int corner = 3 * hit.triangle;
    const float4 n = rtNormalizeDirection((1.0f - hit.u - hit.v) * normals[corner] + hit.u * normals[corner + 1] +
                                          hit.v * normals[corner + 2]);
    accum[i] = (float4)(n.xyz * 0.5f + 0.5f, 1.0f);
}

// The hit material's diffuse colour, times its diffuse texel where it has a region.
__kernel void generateHitDataDebug_Texture(__global const RtHit* hits, __global const float2* uvs,
                                           __global const uint* matIds, __global const RtMaterial* materials,
                                           __global const uint* diffuseMap, __global float4* accum)
{
    const int i = rtPixelIndex();
    const RtHit hit = hits[i];
    if (hit.triangle == RT_NO_TRIANGLE)
    {
        accum[i] = DEBUG_MISS;
        return;
    }
    __global const RtMaterial* material = materials + matIds[hit.triangle];
    float4 colour = material->diffuse;
    if (material->region.z > 0)
        colour *= rtUnpackTexel(
            rtAtlasTexel(diffuseMap, material->region, rtTriangleUv(uvs, hit.triangle, hit.u, hit.v)));
    accum[i] = (float4)(colour.xyz, 1.0f);
}

__kernel void convertToUCharDebug(__global const float4* accum, __global uchar4* output)
{
    const int i = rtPixelIndex();
    const float4 c = clamp(accum[i], 0.0f, 1.0f);
    output[i] = (uchar4)(convert_uchar3_sat(c.xyz * 255.0f + 0.5f), 255);
}
