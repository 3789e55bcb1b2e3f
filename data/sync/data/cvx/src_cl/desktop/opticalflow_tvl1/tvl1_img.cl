// Coarse-to-fine TV-L1 optical flow with frames, pyramids, gradients, warped values and the dual
// field in 2D images, built after tvl1_common.cl; flow and residual stay in buffers. Each kernel
// computes one step of the host reference solver, with the same border rules.
//
// Image records (RGBA, read at the level's pixel (x, y) inside full-size images):
//   frame     R, G, B, A                 intensity scale
//   pyramid   I, -, -, -                 intensity scale
//   gradient  I1, dI1/dx, dI1/dy, -      intensity, signed, signed
//   warped    dI1/dx, dI1/dy, I1(x+u), - signed, signed, intensity
//   dual      p11, p12, p21, p22         dual scale

#ifdef USE_UNORM
// 8-bit images hold everything scaled into 0..1: intensities 0..255, centred gradients within
// +-127.5 around 0.5, dual components within +-1 around 0.5.
#define TO_INTENSITY(v) ((v) * (1.0f / 255.0f))
#define FROM_INTENSITY(v) ((v) * 255.0f)
#define TO_SIGNED(v) ((v) * (1.0f / 255.0f) + 0.5f)
#define FROM_SIGNED(v) (((v) - 0.5f) * 255.0f)
#define TO_DUAL(v) ((v) * 0.5f + 0.5f)
#define FROM_DUAL(v) (((v) - 0.5f) * 2.0f)
#else
#define TO_INTENSITY(v) (v)
#define FROM_INTENSITY(v) (v)
#define TO_SIGNED(v) (v)
#define FROM_SIGNED(v) (v)
#define TO_DUAL(v) (v)
#define FROM_DUAL(v) (v)
#endif

__constant sampler_t pixels = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

HELPER float readIntensity(read_only image2d_t image, int x, int y)
{
    return FROM_INTENSITY(read_imagef(image, pixels, (int2)(x, y)).x);
}

// I1, dI1/dx, dI1/dy.
HELPER float4 readGradient(read_only image2d_t image, int x, int y)
{
    const float4 g = read_imagef(image, pixels, (int2)(x, y));
    return (float4)(FROM_INTENSITY(g.x), FROM_SIGNED(g.y), FROM_SIGNED(g.z), 0.0f);
}

// dI1/dx, dI1/dy, I1 at x + u.
HELPER float4 readWarped(read_only image2d_t image, int x, int y)
{
    const float4 v = read_imagef(image, pixels, (int2)(x, y));
    return (float4)(FROM_SIGNED(v.x), FROM_SIGNED(v.y), FROM_INTENSITY(v.z), 0.0f);
}

// p11, p12, p21, p22.
HELPER float4 readDual(read_only image2d_t image, int x, int y) { return FROM_DUAL(read_imagef(image, pixels, (int2)(x, y))); }

HELPER void writeDual(write_only image2d_t image, int x, int y, float4 p) { write_imagef(image, (int2)(x, y), TO_DUAL(p)); }

// The projected dual step of both fields (p11, p12, p21, p22) from the forward differences of u.
HELPER float4 dualStep(float4 p, float u1x, float u1y, float u2x, float u2y, float tauOverTheta)
{
    float p11 = p.x, p12 = p.y, p21 = p.z, p22 = p.w;
    projectDuals(&p11, &p12, &p21, &p22, u1x, u1y, u2x, u2y, tauOverTheta);
    return (float4)(p11, p12, p21, p22);
}

__kernel void gauss5x5(read_only image2d_t frame, write_only image2d_t level, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    float sum = 0.0f;
    for (int dy = -2; dy <= 2; ++dy)
    {
        const int row = reflect(y + dy, h);
        for (int dx = -2; dx <= 2; ++dx)
        {
            const float4 rgba = FROM_INTENSITY(read_imagef(frame, pixels, (int2)(reflect(x + dx, w), row)));
            sum += gaussWeights[abs(dy)][abs(dx)] * luma(rgba.x, rgba.y, rgba.z);
        }
    }
    write_imagef(level, (int2)(x, y), (float4)(TO_INTENSITY(sum), 0.0f, 0.0f, 1.0f));
}

__kernel void binom5x5DownSample(read_only image2d_t source, write_only image2d_t target, int sourceW, int sourceH)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    float sum = 0.0f;
    for (int dy = -2; dy <= 2; ++dy)
    {
        const int row = reflect(2 * y + dy, sourceH);
        for (int dx = -2; dx <= 2; ++dx)
            sum += binomial[dy + 2] * binomial[dx + 2] * readIntensity(source, reflect(2 * x + dx, sourceW), row);
    }
    write_imagef(target, (int2)(x, y), (float4)(TO_INTENSITY(sum), 0.0f, 0.0f, 1.0f));
}

__kernel void init_u(__global float* u, int w, int h)
{
    zeroFlow(u, get_global_id(1) * w + get_global_id(0), w * h);
}

__kernel void grad_init_p(read_only image2d_t current, write_only image2d_t gradient, write_only image2d_t dual, int w,
                          int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    // Centred differences, the edge pixel standing in for missing neighbours.
    const float dx = (readIntensity(current, min(x + 1, w - 1), y) - readIntensity(current, max(x - 1, 0), y)) * 0.5f;
    const float dy = (readIntensity(current, x, min(y + 1, h - 1)) - readIntensity(current, x, max(y - 1, 0))) * 0.5f;
    const float i1 = readIntensity(current, x, y);
    write_imagef(gradient, (int2)(x, y), (float4)(TO_INTENSITY(i1), TO_SIGNED(dx), TO_SIGNED(dy), 1.0f));
    writeDual(dual, x, y, (float4)(0.0f));
}

// Bilinear sample of the gradient record at (sx, sy); zero outside the level.
HELPER float4 sampleGradient(read_only image2d_t gradient, float sx, float sy, int w, int h)
{
    if (sx < 0.0f || sx > w - 1 || sy < 0.0f || sy > h - 1)
        return (float4)(0.0f);
    const int x0 = (int)sx;
    const int y0 = (int)sy;
    const float fx = sx - x0;
    const float fy = sy - y0;
    const int x1 = min(x0 + 1, w - 1);
    const int y1 = min(y0 + 1, h - 1);
    return (1.0f - fx) * ((1.0f - fy) * readGradient(gradient, x0, y0) + fy * readGradient(gradient, x0, y1)) +
           fx * ((1.0f - fy) * readGradient(gradient, x1, y0) + fy * readGradient(gradient, x1, y1));
}

__kernel void warping(read_only image2d_t gradient, __global const float* u, write_only image2d_t warped, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int n = w * h;
    const int i = y * w + x;
    const float4 g = sampleGradient(gradient, x + u[U1 * n + i], y + u[U2 * n + i], w, h);
    write_imagef(warped, (int2)(x, y), (float4)(TO_SIGNED(g.y), TO_SIGNED(g.z), TO_INTENSITY(g.x), 1.0f));
}

__kernel void grad_rho_c(read_only image2d_t previous, read_only image2d_t warped, __global const float* u,
                         __global float* rho, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int n = w * h;
    const int i = y * w + x;
    const float4 wv = readWarped(warped, x, y);
    writeResidual(rho, i, n, wv.x, wv.y, wv.z, u[U1 * n + i], u[U2 * n + i], readIntensity(previous, x, y));
}

__kernel void update_u(read_only image2d_t warped, __global const float* rho, read_only image2d_t dual, __global float* u,
                       float theta, float lambdaTheta, float tauOverTheta, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    const int n = w * h;
    const int i = y * w + x;
    const float4 wv = readWarped(warped, x, y);
    float u1 = u[U1 * n + i];
    float u2 = u[U2 * n + i];
    const float4 p = readDual(dual, x, y);
    const float4 left = x > 0 ? readDual(dual, x - 1, y) : (float4)(0.0f);
    const float4 up = y > 0 ? readDual(dual, x, y - 1) : (float4)(0.0f);
    flowStep(&u1, &u2, wv.x, wv.y, rho[RHO_C * n + i], rho[RHO_GRAD_SQ * n + i], divergenceOf(p.x, left.x, p.y, up.y),
             divergenceOf(p.z, left.z, p.w, up.w), theta, lambdaTheta);
    // Each work-item reads and writes only its own pixel of u: the update is done in place.
    u[U1 * n + i] = u1;
    u[U2 * n + i] = u2;
}

// Images are read or written in one launch, never both: the new dual field goes to the partner.
__kernel void update_p(__global const float* u, read_only image2d_t dual, write_only image2d_t dualOut, float theta,
                       float lambdaTheta, float tauOverTheta, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    float u1x, u1y, u2x, u2y;
    flowDifferences(u, y * w + x, x, y, w, h, w * h, &u1x, &u1y, &u2x, &u2y);
    writeDual(dualOut, x, y, dualStep(readDual(dual, x, y), u1x, u1y, u2x, u2y, tauOverTheta));
}

// Four iterations of update_u and update_p in one launch. A 16x16 group loads a tile with a halo
// of four pixels into local memory; each iteration leaves one more ring of the halo stale, so
// after four only the inner 8x8 pixels are exact and only they are written, into the other
// members of the dual and flow pairs.

__kernel __attribute__((reqd_work_group_size(GROUP, GROUP, 1))) void
update_u_p(read_only image2d_t warped, __global const float* rho, read_only image2d_t dual, __global const float* u,
           write_only image2d_t dualOut, __global float* uOut, float theta, float lambdaTheta, float tauOverTheta, int w,
           int h)
{
    __local float2 localU[GROUP][GROUP];
    __local float4 localP[GROUP][GROUP];
    const int lx = get_local_id(0);
    const int ly = get_local_id(1);
    const int x = tileCoordinate(get_group_id(0), lx);
    const int y = tileCoordinate(get_group_id(1), ly);
    const bool inside = x >= 0 && x < w && y >= 0 && y < h;
    const int n = w * h;
    const int i = y * w + x;

    float4 wv = (float4)(0.0f);
    float rhoC = 0.0f, gradSq = 0.0f, u1 = 0.0f, u2 = 0.0f;
    float4 p = (float4)(0.0f);
    if (inside)
    {
        wv = readWarped(warped, x, y);
        rhoC = rho[RHO_C * n + i];
        gradSq = rho[RHO_GRAD_SQ * n + i];
        u1 = u[U1 * n + i];
        u2 = u[U2 * n + i];
        p = readDual(dual, x, y);
    }
    localP[ly][lx] = p;
    barrier(CLK_LOCAL_MEM_FENCE);

    bool left, up, right, down;
    tileNeighbours(x, y, lx, ly, w, h, &left, &up, &right, &down);
    for (int k = 0; k < FUSED_ITERATIONS; ++k)
    {
        const float4 pl = left ? localP[ly][lx - 1] : (float4)(0.0f);
        const float4 pu = up ? localP[ly - 1][lx] : (float4)(0.0f);
        flowStep(&u1, &u2, wv.x, wv.y, rhoC, gradSq, divergenceOf(p.x, pl.x, p.y, pu.y),
                 divergenceOf(p.z, pl.z, p.w, pu.w), theta, lambdaTheta);
        localU[ly][lx] = (float2)(u1, u2);
        barrier(CLK_LOCAL_MEM_FENCE);
        const float2 ur = right ? localU[ly][lx + 1] : (float2)(u1, u2);
        const float2 ud = down ? localU[ly + 1][lx] : (float2)(u1, u2);
        p = dualStep(p, ur.x - u1, ud.x - u1, ur.y - u2, ud.y - u2, tauOverTheta);
        localP[ly][lx] = p;
        barrier(CLK_LOCAL_MEM_FENCE);
    }

    if (inside && inTileCore(lx, ly))
    {
        uOut[U1 * n + i] = u1;
        uOut[U2 * n + i] = u2;
        writeDual(dualOut, x, y, p);
    }
}

__kernel void color_code(__global const float* u, write_only image2d_t colour, float maxFlow, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int n = w * h;
    const int i = y * w + x;
    float red, green, blue;
    flowColour(u[U1 * n + i], u[U2 * n + i], maxFlow, &red, &green, &blue);
    write_imagef(colour, (int2)(x, y), (float4)(red, green, blue, 255.0f));
}
