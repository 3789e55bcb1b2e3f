// Texture lookups in the three material atlases (diffuse, mask, normal), shared by the masked
// intersection, the hit data and the debug kernels. An atlas is RT_ATLAS_WIDTH texels wide, one
// uchar4 RGBA texel per uint (red in the low byte), rows top-down. A material's region is its
// rectangle in all three atlases; texture coordinates repeat across it, (0, 0) at its top-left
// texel, v growing downwards. Nearest texel: the path tracer's noise hides the difference and
// the intersection stays cheap.

// Texels per unit of 8-bit channel.
#define RT_TEXEL_SCALE (1.0f / 255.0f)

RT_INLINE float4 rtUnpackTexel(uint texel)
{
    return convert_float4((uchar4)(texel & 0xffu, (texel >> 8) & 0xffu, (texel >> 16) & 0xffu, texel >> 24)) *
           RT_TEXEL_SCALE;
}

// 8-bit sRGB values, scaled to 0..1, in linear light: a cubic close to the sRGB curve, cheaper
// than its power.
RT_INLINE float3 rtLinearFromSrgb(float3 c)
{
    return c * c * (0.2f + 0.8f * c);
}

// The texel of `region` (x, y, width, height; width > 0) that uv falls on.
RT_INLINE uint rtAtlasTexel(__global const uint* atlas, int4 region, float2 uv)
{
    const float2 wrapped = uv - floor(uv);
    const int x = min((int)(wrapped.x * (float)region.z), region.z - 1);
    const int y = min((int)(wrapped.y * (float)region.w), region.w - 1);
    return atlas[(region.y + y) * RT_ATLAS_WIDTH + region.x + x];
}

// The texture coordinates at barycentric (u, v) of triangle t (corners 3t .. 3t + 2).
RT_INLINE float2 rtTriangleUv(__global const float2* uvs, int t, float u, float v)
{
    const int corner = 3 * t;
    return (1.0f - u - v) * uvs[corner] + u * uvs[corner + 1] + v * uvs[corner + 2];
}

RT_INLINE int rtMaterialFlags(__global const RtMaterial* material)
{
    return (int)material->params.w;
}

// Whether a masked material's surface exists at (u, v) of triangle t: its mask texel's alpha
// reaches the material's cut-off. Materials without the mask flag or without a region are solid.
RT_INLINE bool rtSurfaceIsSolid(__global const RtMaterial* material, __global const float2* uvs,
                                __global const uint* maskMap, int t, float u, float v)
{
    if ((rtMaterialFlags(material) & RT_MATERIAL_MASKED) == 0 || material->region.z <= 0)
        return true;
    const uint texel = rtAtlasTexel(maskMap, material->region, rtTriangleUv(uvs, t, u, v));
    return (float)(texel >> 24) * RT_TEXEL_SCALE >= material->params.z;
}
