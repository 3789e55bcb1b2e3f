// The element layouts the path tracer's kernels and its data files (media/desktop/qxe_benchmarkdata/)
// share. Every program that reads scene data starts with this file; no other file defines them.
// All data is little-endian, without headers; a record is exactly the size written beside it.

// One triangle of "tris.dat" (48 bytes), in the form the intersection wants: the first corner and
// the two edges leaving it. w: 1 for the corner, 0 for the edges. The mesh update rewrites the
// dynamic part every frame from the corners in "points.dat" (corners of triangle t: 3t .. 3t + 2).
typedef struct
{
    float4 v0;
    float4 edge1;
    float4 edge2;
} RtTriangle;

// One material of "materials.dat" (64 bytes).
//   diffuse:  linear RGB reflectance, w = opacity used where no mask texel cuts the surface
//   emission: linear RGB radiance, w unused (0)
//   region:   the material's rectangle in the three texture atlases (x, y, width, height in texels);
//             width 0 means untextured
//   params:   x = roughness 0..1, y = normal-map strength, z = mask cut-off (alpha below it is
//             empty space), w = flags (RT_MATERIAL_*) as a float holding a small integer
typedef struct
{
    float4 diffuse;
    float4 emission;
    int4 region;
    float4 params;
} RtMaterial;

#define RT_MATERIAL_MASKED 1
#define RT_MATERIAL_EMISSIVE 2

// Texels of the three atlases ("textureDiffuseMap.dat", "textureMaskMap.dat",
// "textureNormalMap.dat") and the six sky faces are uchar4 RGBA, rows top-down. Atlases are
// RT_ATLAS_WIDTH texels wide; each sky face is RT_SKY_SIZE x RT_SKY_SIZE.
#define RT_ATLAS_WIDTH 1024
#define RT_SKY_SIZE 256

// "kdaabb.dat": the box of the static KD-tree, minimum then maximum corner (w 0). 32 bytes.
typedef struct
{
    float4 minCorner;
    float4 maxCorner;
} RtBox;

// One KD-tree node of "kdnodepool.dat" (8 bytes). The low two bits of `word` give the kind:
// 0, 1, 2 split on x, y, z at `split`; the children are nodes (word >> 2) and (word >> 2) + 1, below
// and above the plane. 3 is a leaf holding (word >> 2) triangles, listed in "kdtriregistry.dat"
// from the index "kdnodetriid.dat" gives the node (RT_KD_NO_LIST for inner nodes). Node 0 is the
// root.
typedef struct
{
    uint word;
    float split;
} RtKdNode;

#define RT_KD_LEAF 3u
#define RT_KD_NO_LIST 0xffffffffu

// Per node, six floats of "kdnodeAABBpp.dat": its box, minimum x, y, z then maximum x, y, z; and
// six ints of "kdnoderope.dat": the node across each face in the order -x, +x, -y, +y, -z, +z,
// the smallest one whose box holds the whole face, or RT_KD_NO_ROPE where the face is the tree's
// own boundary. A ray leaving a leaf through a face continues at its rope and descends from there.
#define RT_KD_NO_ROPE (-1)

// Helpers are always inlined: a call left in a kernel body keeps PoCL's work-group vectoriser
// from running the work-items side by side.
#define RT_INLINE __attribute__((always_inline)) inline

// The pixel (or ray slot) of a 2-D work-item, as an index into per-pixel buffers, rows top-down.
RT_INLINE int rtPixelIndex(void)
{
    return (int)(get_global_id(1) * get_global_size(0) + get_global_id(0));
}

// The camera block (80 bytes) the host uploads each frame: the eye (w 1), then the directions of
// the rays through the image's top-left, top-right, bottom-left and bottom-right corners (w 0).
typedef struct
{
    float4 eye;
    float4 topLeft;
    float4 topRight;
    float4 bottomLeft;
    float4 bottomRight;
} RtCamera;

// One ray (32 bytes). The intersection ignores both w components. Hit distances are counted in
// lengths of `direction`, so a unit direction gives distances in scene units.
typedef struct
{
    float4 origin;
    float4 direction;
} RtRay;

// Every ray buffer has a flag buffer beside it, one int per ray. The intersection kernels trace a
// ray only while RT_RAY_ACTIVE is set and leave the hit record of any other ray as it was; the
// other bits belong to the kernels that make the rays.
#define RT_RAY_ACTIVE 1

// The nearest hit of one ray (16 bytes), one per ray slot. Cleared to rtNoHit() before a trace;
// the KD-tree kernel then writes the nearest static hit, and the BVH kernel, run after it on the
// same record, replaces it only by a nearer dynamic hit, so the record ends as the nearest of both.
//   distance: along the ray, in lengths of its direction; RT_NO_HIT_DISTANCE without a hit
//   u, v:     barycentric weights of the triangle's corners 1 and 2 (corner 0 has 1 - u - v);
//             the corners of triangle t are points, normals, tangents and uvs 3t, 3t + 1, 3t + 2
//   triangle: the global index into "tris.dat" (static and dynamic alike), or RT_NO_TRIANGLE
typedef struct
{
    float distance;
    float u;
    float v;
    int triangle;
} RtHit;

#define RT_NO_TRIANGLE (-1)
// Finite: fast-math builds assume no infinities.
#define RT_NO_HIT_DISTANCE FLT_MAX
// Hits nearer than this are ignored, so a ray leaving a surface does not find that surface again.
#define RT_MIN_HIT_DISTANCE 1e-4f

RT_INLINE RtHit rtNoHit(void)
{
    RtHit hit;
    hit.distance = RT_NO_HIT_DISTANCE;
    hit.u = 0.0f;
    hit.v = 0.0f;
    hit.triangle = RT_NO_TRIANGLE;
    return hit;
}

// The float and light settings blocks, uploaded unchanged from the test's settings (24 and 64
// bytes). What the values mean to the sky and the camera: rt_notes.md beside this file.
typedef struct
{
    float sunRadiance;      // radiance of the sun's disk, relative to a sky of radiance 1
    float aureoleExponent;  // how tightly the sky's brightening toward the sun gathers round it
    float pixelFilterWidth; // width in pixels of the tent the primary rays are spread over
    float skyScale;         // radiance of the sky faces' brightest texel
    int reserved0;
    int reserved1;
} RtFloatParams;

typedef struct
{
    float4 sunPosition; // w: multiplier of the sun's radiance
    float4 reserved0;
    float4 sunDirection; // unit vector toward sunPosition from the origin, w 0
    float4 reserved1;
} RtLightParams;

// Elements of the integer settings block (eight ints).
#define RT_INT_LOWEST_KEPT_LEVEL 0
#define RT_INT_ACCUMULATE 1
#define RT_INT_TONE_MAPPING 2
#define RT_INT_BOUNCES 3
#define RT_INT_SAMPLES 4

// The surface at a path's current hit (80 bytes a pixel), made by the hit-data kernels and read
// by the sky, bounce and stack kernels.
typedef struct
{
    float4 position;        // w: 1 at a surface, 0 where the ray met nothing or was not traced
    float4 normal;          // shading normal turned toward the ray's origin; w: hit distance
    float4 geometricNormal; // the triangle's normal turned the same way; w: material index
    float4 albedo;          // diffuse reflectance, textured; w: roughness
    float4 emission;        // emitted radiance; w: triangle index
} RtSurface;
