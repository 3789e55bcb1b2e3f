// The sky: its sampling distribution, built each frame from the settings blocks, the sky rays drawn
// from it, and the light they bring back.
//
// The sky's radiance in a direction d is the sky cube's colour (the six face files, decoded from
// sRGB) plus a brightening toward the sun (the aureole), both scaled by skyScale, plus the sun's
// disk. The sun lives on the sky map's grid: its radiance in a texel is the disk's radiance times
// the share of the texel the disk covers, so a texel's radiance and its sampling density agree and
// sky samples never carry a sharp disk edge into a flat density.
//
// The sky map is an equirectangular grid of skyWidth x skyHeight texels: column x is the azimuth
// phi = 2 pi (x + 1/2) / skyWidth, row y the angle from the zenith (+y) theta = pi (y + 1/2) / skyHeight.
// Its density is the luminance the sky is expected to have there, procedural (a flat sky of the
// cube's typical brightness, the aureole and the sun), times sin(theta), the area of the texel on
// the sphere. Rows get their conditional distributions, the rows a marginal one; a sample then
// costs two binary searches and comes with its probability density per solid angle.

// Angular radius of the sun's disk, in radians (one degree).
#define SUN_ANGULAR_RADIUS 0.01745f
// Sub-directions per texel edge when measuring the share of a texel the sun covers.
#define SUN_SUBSAMPLES 4
// Colour of the sun's light; its luminance is 1.
#define SUN_COLOUR ((float3)(1.05f, 0.99f, 0.86f))
// How bright the aureole is toward the sun, relative to the sky faces' brightest texel.
#define AUREOLE_STRENGTH 0.6f
// Typical decoded luminance of the sky faces above and below the horizon (the procedural stand-in
// the density uses, since the faces are not at hand when the map is built).
#define SKY_LUMINANCE_ABOVE 0.45f
#define SKY_LUMINANCE_BELOW 0.12f
// The grid the sun's disk is measured on in the sky's radiance: the sky map's size in the test, so
// the map's density follows the radiance texel for texel. A map of another size still samples
// every direction (its density never drops to zero), only less closely.
#define SUN_GRID_WIDTH 800
#define SUN_GRID_HEIGHT 400
// Cosine of the angle from the sun beyond which no texel of that grid holds any of the disk: the
// disk's radius plus a texel's diagonal (1.6 pi / 400), so most directions skip the measurement.
#define SUN_GRID_REACH_COSINE 0.99953f
// Sky and shadow rays start this far off the surface, along its geometric normal.
#define SURFACE_OFFSET 1e-3f

// Luma weights of a linear RGB colour (BT.709).
#define LUMA_R 0.2126f
#define LUMA_G 0.7152f
#define LUMA_B 0.0722f

RT_INLINE float skyLuminance(float3 c)
{
    return dot(c, (float3)(LUMA_R, LUMA_G, LUMA_B));
}

RT_INLINE float3 skyDirection(float u, float v)
{
    const float phi = 2.0f * M_PI_F * u;
    const float theta = M_PI_F * v;
    const float sinTheta = sin(theta);
    return (float3)(sinTheta * cos(phi), cos(theta), sinTheta * sin(phi));
}

// The map coordinates (u, v) in [0, 1) of a unit direction.
RT_INLINE float2 skyCoordinates(float3 d)
{
    float phi = atan2(d.z, d.x);
    if (phi < 0.0f)
        phi += 2.0f * M_PI_F;
    const float theta = acos(clamp(d.y, -1.0f, 1.0f));
    return (float2)(phi / (2.0f * M_PI_F), theta / M_PI_F);
}

RT_INLINE float3 sunDirectionOf(__global const RtLightParams* light)
{
    return normalize(light->sunDirection.xyz);
}

// Radiance of the sun's disk over a whole texel (the disk's radiance times its share of the texel).
RT_INLINE float sunInTexel(int x, int y, int width, int height, float3 sun, float sunRadiance)
{
    const float cosDisk = cos(SUN_ANGULAR_RADIUS);
    // A texel spans at most this angle from its centre; farther from the sun it holds none of it.
    const float reach = SUN_ANGULAR_RADIUS + 1.5f * M_PI_F / (float)height + 2.0f * M_PI_F / (float)width;
    const float3 centre = skyDirection((x + 0.5f) / width, (y + 0.5f) / height);
    if (dot(centre, sun) < cos(min(reach, M_PI_F)))
        return 0.0f;
    // The sub-directions form a grid: the azimuth's sine and cosine depend on the column only, the
    // polar angle's on the row only, so 4 + 4 angles give all 16 directions (as skyDirection
    // makes them, value for value). Half the sky samples head for the sun and come here.
    float cosPhi[SUN_SUBSAMPLES];
    float sinPhi[SUN_SUBSAMPLES];
    for (int i = 0; i < SUN_SUBSAMPLES; ++i)
    {
        const float phi = 2.0f * M_PI_F * ((x + (i + 0.5f) / SUN_SUBSAMPLES) / width);
        cosPhi[i] = cos(phi);
        sinPhi[i] = sin(phi);
    }
    int inside = 0;
    for (int j = 0; j < SUN_SUBSAMPLES; ++j)
    {
        const float theta = M_PI_F * ((y + (j + 0.5f) / SUN_SUBSAMPLES) / height);
        const float sinTheta = sin(theta);
        const float cosTheta = cos(theta);
        for (int i = 0; i < SUN_SUBSAMPLES; ++i)
        {
            const float3 d = (float3)(sinTheta * cosPhi[i], cosTheta, sinTheta * sinPhi[i]);
            inside += dot(d, sun) >= cosDisk ? 1 : 0;
        }
    }
    return sunRadiance * (float)inside / (float)(SUN_SUBSAMPLES * SUN_SUBSAMPLES);
}

RT_INLINE float aureole(float3 d, float3 sun, __global const RtFloatParams* params)
{
    return AUREOLE_STRENGTH * pow(fmax(dot(d, sun), 0.0f), fmax(params->aureoleExponent, 0.0f));
}

RT_INLINE float sunRadianceOf(__global const RtFloatParams* params, __global const RtLightParams* light)
{
    return fmax(params->sunRadiance * light->sunPosition.w, 0.0f);
}

RT_INLINE float3 faceTexel(__global const uchar4* face, int x, int y)
{
    x = clamp(x, 0, RT_SKY_SIZE - 1);
    y = clamp(y, 0, RT_SKY_SIZE - 1);
    return rtLinearFromSrgb(convert_float3(face[y * RT_SKY_SIZE + x].xyz) * RT_TEXEL_SCALE);
}

// Bilinear within the face at face coordinates s, t in [-1, 1] (the cube-map convention of the
// data set: +x face texel (s, t) looks along (1, -t, -s), and so on).
RT_INLINE float3 faceColour(__global const uchar4* face, float s, float t)
{
    const float fx = (s * 0.5f + 0.5f) * RT_SKY_SIZE - 0.5f;
    const float fy = (t * 0.5f + 0.5f) * RT_SKY_SIZE - 0.5f;
    const int x = (int)floor(fx);
    const int y = (int)floor(fy);
    const float ax = fx - x;
    const float ay = fy - y;
    const float3 top = mix(faceTexel(face, x, y), faceTexel(face, x + 1, y), ax);
    const float3 bottom = mix(faceTexel(face, x, y + 1), faceTexel(face, x + 1, y + 1), ax);
    return mix(top, bottom, ay);
}

RT_INLINE float3 cubeColour(float3 d, __global const uchar4* xNeg, __global const uchar4* xPos,
                            __global const uchar4* yPos, __global const uchar4* yNeg,
                            __global const uchar4* zPos, __global const uchar4* zNeg)
{
    const float3 a = fabs(d);
    if (a.x >= a.y && a.x >= a.z)
        return d.x > 0.0f ? faceColour(xPos, -d.z / a.x, -d.y / a.x) : faceColour(xNeg, d.z / a.x, -d.y / a.x);
    if (a.y >= a.z)
        return d.y > 0.0f ? faceColour(yPos, d.x / a.y, d.z / a.y) : faceColour(yNeg, d.x / a.y, -d.z / a.y);
    return d.z > 0.0f ? faceColour(zPos, d.x / a.z, -d.y / a.z) : faceColour(zNeg, -d.x / a.z, -d.y / a.z);
}

// The sky's radiance toward d (unit).
RT_INLINE float3 skyRadiance(float3 d, __global const RtFloatParams* params,
                             __global const RtLightParams* light, __global const uchar4* xNeg,
                             __global const uchar4* xPos, __global const uchar4* yPos,
                             __global const uchar4* yNeg, __global const uchar4* zPos,
                             __global const uchar4* zNeg)
{
    const float3 sun = sunDirectionOf(light);
    const float3 sky = cubeColour(d, xNeg, xPos, yPos, yNeg, zPos, zNeg) + aureole(d, sun, params);
    float3 radiance = fmax(params->skyScale, 0.0f) * sky;
    if (dot(d, sun) >= SUN_GRID_REACH_COSINE)
    {
        const float2 uv = skyCoordinates(d);
        const int x = min((int)(uv.x * SUN_GRID_WIDTH), SUN_GRID_WIDTH - 1);
        const int y = min((int)(uv.y * SUN_GRID_HEIGHT), SUN_GRID_HEIGHT - 1);
        radiance += SUN_COLOUR * sunInTexel(x, y, SUN_GRID_WIDTH, SUN_GRID_HEIGHT, sun, sunRadianceOf(params, light));
    }
    return radiance;
}

// The density of texel (x, y): the procedural sky's luminance there times the texel's area weight.
__kernel void generateSkyMap(__global const RtFloatParams* params, __global const RtLightParams* light,
                             __global float* density)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int width = get_global_size(0);
    const int height = get_global_size(1);
    const float3 d = skyDirection((x + 0.5f) / width, (y + 0.5f) / height);
    const float3 sun = sunDirectionOf(light);
    const float base = d.y >= 0.0f ? SKY_LUMINANCE_ABOVE : SKY_LUMINANCE_BELOW;
    const float sky = fmax(params->skyScale, 0.0f) * (base + aureole(d, sun, params));
    const float sunLight = sunInTexel(x, y, width, height, sun, sunRadianceOf(params, light));
    // The floor keeps every direction samplable (a dark sky still lights, if only a little).
    const float luminance = fmax(sky + sunLight * skyLuminance(SUN_COLOUR), 1e-4f);
    density[y * width + x] = luminance * sin(M_PI_F * (y + 0.5f) / height);
}

// Row y's normalised cumulative distribution (skyWidth + 1 entries from 0 to 1) and its integral
// over u.
__kernel void conditionalDensity(int skyWidth, __global const float* density, __global float* cdf,
                                 __global float* rowIntegrals)
{
    const int y = get_global_id(0);
    __global const float* row = density + y * skyWidth;
    __global float* rowCdf = cdf + y * (skyWidth + 1);
    float sum = 0.0f;
    rowCdf[0] = 0.0f;
    for (int x = 0; x < skyWidth; ++x)
    {
        sum += row[x] / skyWidth;
        rowCdf[x + 1] = sum;
    }
    rowIntegrals[y] = sum;
    for (int x = 1; x <= skyWidth; ++x)
        rowCdf[x] = sum > 0.0f ? rowCdf[x] / sum : (float)x / skyWidth;
    rowCdf[skyWidth] = 1.0f;
}

// The rows' cumulative distribution (skyHeight + 1 entries) and each row's density over v.
__kernel void marginalDensity(int skyHeight, __global const float* rowIntegrals, __global float* cdf,
                              __global float* rowDensity)
{
    float sum = 0.0f;
    cdf[0] = 0.0f;
    for (int y = 0; y < skyHeight; ++y)
    {
        sum += rowIntegrals[y] / skyHeight;
        cdf[y + 1] = sum;
    }
    for (int y = 0; y < skyHeight; ++y)
    {
        cdf[y + 1] = sum > 0.0f ? cdf[y + 1] / sum : (float)(y + 1) / skyHeight;
        rowDensity[y] = sum > 0.0f ? rowIntegrals[y] / sum : 1.0f;
    }
    cdf[skyHeight] = 1.0f;
}

// A fresh sky colour for this bounce; the sky and shadow rays go out only from a surface.
__kernel void clearSkyColor(__global const RtSurface* surfaces, __global float4* skyColor,
                            __global int* skyRayFlags)
{
    const int i = rtPixelIndex();
    skyColor[i] = (float4)(0.0f);
    skyRayFlags[i] = surfaces[i].position.w > 0.0f ? RT_RAY_ACTIVE : 0;
}

// The last index i in [0, count) with cdf[i] <= value (cdf has count + 1 ascending entries).
RT_INLINE int findInterval(__global const float* cdf, int count, float value)
{
    int low = 0;
    int high = count;
    while (high - low > 1)
    {
        const int middle = (low + high) / 2;
        if (cdf[middle] <= value)
            low = middle;
        else
            high = middle;
    }
    return low;
}

// Per surface pixel: a sky direction drawn from the map with its density per solid angle, the
// ray toward it, and the shadow ray toward the sun.
__kernel void generateSkyRay(int skyWidth, int skyHeight, __global const RtLightParams* light,
                             __global const int* skyRayFlags, __global const float2* randomNumbers,
                             __global const float* density, __global const float* conditionalCdf,
                             __global const float* rowIntegrals, __global const float* marginalCdf,
                             __global const float* rowDensity, __global const RtSurface* surfaces,
                             __global const RtRay* pathRays, __global RtRay* shadowRays,
                             __global RtRay* skyRays, __global float* samplePdf)
{
    const int i = rtPixelIndex();
    if (!(skyRayFlags[i] & RT_RAY_ACTIVE))
    {
        samplePdf[i] = 0.0f;
        return;
    }
    const float2 random = randomNumbers[i];
    const int y = findInterval(marginalCdf, skyHeight, random.x);
    const float rowSpan = marginalCdf[y + 1] - marginalCdf[y];
    const float dv = rowSpan > 0.0f ? (random.x - marginalCdf[y]) / rowSpan : 0.5f;
    __global const float* rowCdf = conditionalCdf + y * (skyWidth + 1);
    const int x = findInterval(rowCdf, skyWidth, random.y);
    const float span = rowCdf[x + 1] - rowCdf[x];
    const float du = span > 0.0f ? (random.y - rowCdf[x]) / span : 0.5f;
    const float u = (x + clamp(du, 0.0f, 1.0f)) / skyWidth;
    const float v = (y + clamp(dv, 0.0f, 1.0f)) / skyHeight;
    const float3 direction = skyDirection(u, v);
    const float sinTheta = sin(M_PI_F * v);
    const float rowIntegral = rowIntegrals[y];
    const float pdfUv = rowIntegral > 0.0f ? rowDensity[y] * density[y * skyWidth + x] / rowIntegral : 0.0f;
    samplePdf[i] = sinTheta > 0.0f ? pdfUv / (2.0f * M_PI_F * M_PI_F * sinTheta) : 0.0f;

    const RtSurface surface = surfaces[i];
    const float4 origin = (float4)(surface.position.xyz + surface.geometricNormal.xyz * SURFACE_OFFSET, 1.0f);
    RtRay sky;
    sky.origin = origin;
    sky.direction = (float4)(direction, 0.0f);
    skyRays[i] = sky;
    RtRay shadow;
    shadow.origin = origin;
    shadow.direction = (float4)(sunDirectionOf(light), 0.0f);
    shadowRays[i] = shadow;
}

// The light the sky sample brings to the surface (without its albedo), and on the first bounce
// what the camera sees directly: the sky where the primary ray escaped, the surface's own emission
// where it hit.
__kernel void computeSkyColor(int accumulatedFrames, int bounce, int sample, __global const RtFloatParams* params,
                              __global const RtRay* skyRays, __global const float* samplePdf,
                              __global const RtSurface* surfaces, __global const RtHit* hits,
                              __global const RtLightParams* light, __global const RtRay* pathRays,
                              __global const uchar4* xNeg, __global const uchar4* xPos,
                              __global const uchar4* yPos, __global const uchar4* yNeg,
                              __global const uchar4* zPos, __global const uchar4* zNeg,
                              __global float4* skyColor, __global float4* pathColor)
{
    const int i = rtPixelIndex();
    const RtSurface surface = surfaces[i];
    const bool atSurface = surface.position.w > 0.0f;
    // One sky look-up per pixel: toward the sky sample from a surface, along the path's own ray
    // where the primary ray escaped.
    const float3 d = atSurface ? skyRays[i].direction.xyz : normalize(pathRays[i].direction.xyz);
    const float pdf = samplePdf[i];
    const float cosine = dot(surface.normal.xyz, d);
    const bool lit = atSurface && hits[i].triangle == RT_NO_TRIANGLE && pdf > 0.0f && cosine > 0.0f &&
                     dot(surface.geometricNormal.xyz, d) > 0.0f;
    const bool background = bounce == 0 && !atSurface;
    if (!lit && !background)
    {
        if (bounce == 0)
            pathColor[i] = (float4)(surface.emission.xyz, 1.0f);
        return;
    }
    const float3 radiance = skyRadiance(d, params, light, xNeg, xPos, yPos, yNeg, zPos, zNeg);
    // Lambert's 1 / pi times the cosine over the sample's density; the albedo comes later.
    if (lit)
        skyColor[i] = (float4)(radiance * (cosine / (M_PI_F * pdf)), 0.0f);
    if (bounce == 0)
        pathColor[i] = (float4)(atSurface ? surface.emission.xyz : radiance, 1.0f);
}
