// Coarse-to-fine TV-L1 optical flow over buffers, built after tvl1_common.cl. Each kernel computes
// one step of the host reference solver, with the same border rules, so the two agree up to float
// rounding.
//
// Records, planar as tvl1_common.cl describes:
//   frame     R, G, B, A interleaved (0 to 255; read by the host as it is)
//   pyramid   intensity
//   gradient  I1 | dI1/dx | dI1/dy
//   warped    dI1/dx | dI1/dy | I1 at x + u
//   dual      p11 | p12 (dual of u1) | p21 | p22 (dual of u2)
//   colour    R, G, B, A interleaved (0 to 255; read by the host)
#define GRADIENT_I 0
#define GRADIENT_X 1
#define GRADIENT_Y 2
#define WARPED_X 0
#define WARPED_Y 1
#define WARPED_I 2
#define P11 0
#define P12 1
#define P21 2
#define P22 3

// Divergence of one dual field (a, b) at pixel i; a missing left or upper neighbour counts as zero.
HELPER float divergence(__global const float* a, __global const float* b, int i, int x, int y, int w)
{
    return divergenceOf(a[i], x > 0 ? a[i - 1] : 0.0f, b[i], y > 0 ? b[i - w] : 0.0f);
}

// One update_u step at pixel i: thresholding, then the divergence of p added.
HELPER void updateFlow(__global const float* warped, __global const float* rho, __global const float* dual,
                __global const float* u, __global float* uOut, float theta, float lambdaTheta, int i, int x,
                int y, int w, int n)
{
    float u1 = u[U1 * n + i];
    float u2 = u[U2 * n + i];
    flowStep(&u1, &u2, warped[WARPED_X * n + i], warped[WARPED_Y * n + i], rho[RHO_C * n + i],
             rho[RHO_GRAD_SQ * n + i], divergence(dual + P11 * n, dual + P12 * n, i, x, y, w),
             divergence(dual + P21 * n, dual + P22 * n, i, x, y, w), theta, lambdaTheta);
    uOut[U1 * n + i] = u1;
    uOut[U2 * n + i] = u2;
}

// One update_p step at pixel i: the projected dual step from the forward differences of u
// (zero past the last column and row).
HELPER void updateDual(__global const float* u, __global const float* dual, __global float* dualOut, float tauOverTheta,
                int i, int x, int y, int w, int h, int n)
{
    float u1x, u1y, u2x, u2y;
    flowDifferences(u, i, x, y, w, h, n, &u1x, &u1y, &u2x, &u2y);
    float p11 = dual[P11 * n + i], p12 = dual[P12 * n + i], p21 = dual[P21 * n + i], p22 = dual[P22 * n + i];
    projectDuals(&p11, &p12, &p21, &p22, u1x, u1y, u2x, u2y, tauOverTheta);
    dualOut[P11 * n + i] = p11;
    dualOut[P12 * n + i] = p12;
    dualOut[P21 * n + i] = p21;
    dualOut[P22 * n + i] = p22;
}

// Bilinear sample of a plane at (sx, sy) inside the level; the edge pixel stands in for the
// missing right or lower neighbour.
HELPER float bilinear(__global const float* plane, int x0, int y0, float fx, float fy, int w, int h)
{
    const int x1 = min(x0 + 1, w - 1);
    const int y1 = min(y0 + 1, h - 1);
    return (1.0f - fx) * ((1.0f - fy) * plane[y0 * w + x0] + fy * plane[y1 * w + x0]) +
           fx * ((1.0f - fy) * plane[y0 * w + x1] + fy * plane[y1 * w + x1]);
}

__kernel void gauss5x5(__global const float* frame, __global float* level, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    float sum = 0.0f;
    for (int dy = -2; dy <= 2; ++dy)
    {
        const int row = reflect(y + dy, h) * w;
        for (int dx = -2; dx <= 2; ++dx)
        {
            const int j = 4 * (row + reflect(x + dx, w));
            sum += gaussWeights[abs(dy)][abs(dx)] * luma(frame[j], frame[j + 1], frame[j + 2]);
        }
    }
    level[y * w + x] = sum;
}

__kernel void binom5x5DownSample(__global const float* source, __global float* target, int sourceW, int sourceH)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    float sum = 0.0f;
    for (int dy = -2; dy <= 2; ++dy)
    {
        const int row = reflect(2 * y + dy, sourceH) * sourceW;
        for (int dx = -2; dx <= 2; ++dx)
            sum += binomial[dy + 2] * binomial[dx + 2] * source[row + reflect(2 * x + dx, sourceW)];
    }
    target[y * (sourceW / 2) + x] = sum;
}

__kernel void init_u(__global float* u)
{
    zeroFlow(u, get_global_id(1) * get_global_size(0) + get_global_id(0), get_global_size(0) * get_global_size(1));
}

__kernel void grad_init_p(__global const float* current, __global float* gradient, __global float* dual, int w,
                          int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int n = w * h;
    const int i = y * w + x;
    // Centred differences, the edge pixel standing in for missing neighbours.
    gradient[GRADIENT_I * n + i] = current[i];
    gradient[GRADIENT_X * n + i] = (current[y * w + min(x + 1, w - 1)] - current[y * w + max(x - 1, 0)]) * 0.5f;
    gradient[GRADIENT_Y * n + i] = (current[min(y + 1, h - 1) * w + x] - current[max(y - 1, 0) * w + x]) * 0.5f;
    for (int k = P11; k <= P22; ++k)
        dual[k * n + i] = 0.0f;
}

// The gradient record bilinearly sampled at x + u; zero outside the level.
__kernel void warping(__global const float* gradient, __global const float* u, __global float* warped, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int n = w * h;
    const int i = y * w + x;
    const float sx = x + u[U1 * n + i];
    const float sy = y + u[U2 * n + i];
    const bool inside = sx >= 0.0f && sx <= w - 1 && sy >= 0.0f && sy <= h - 1;
    // Outside, the sample is taken at the origin and dropped.
    const float cx = inside ? sx : 0.0f;
    const float cy = inside ? sy : 0.0f;
    const int x0 = (int)cx;
    const int y0 = (int)cy;
    const float fx = cx - x0;
    const float fy = cy - y0;
    const float keep = inside ? 1.0f : 0.0f;
    warped[WARPED_X * n + i] = keep * bilinear(gradient + GRADIENT_X * n, x0, y0, fx, fy, w, h);
    warped[WARPED_Y * n + i] = keep * bilinear(gradient + GRADIENT_Y * n, x0, y0, fx, fy, w, h);
    warped[WARPED_I * n + i] = keep * bilinear(gradient + GRADIENT_I * n, x0, y0, fx, fy, w, h);
}

__kernel void grad_rho_c(__global const float* previous, __global const float* warped, __global const float* u,
                         __global float* rho, int w, int h)
{
    const int n = w * h;
    const int i = get_global_id(1) * w + get_global_id(0);
    writeResidual(rho, i, n, warped[WARPED_X * n + i], warped[WARPED_Y * n + i], warped[WARPED_I * n + i],
                  u[U1 * n + i], u[U2 * n + i], previous[i]);
}

__kernel void update_u(__global const float* warped, __global const float* rho, __global const float* dual,
                       __global float* u, float theta, float lambdaTheta, float tauOverTheta, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    // Each work-item reads and writes only its own pixel of u: the update is done in place.
    updateFlow(warped, rho, dual, u, u, theta, lambdaTheta, y * w + x, x, y, w, w * h);
}

__kernel void update_p(__global const float* u, __global float* dual, float theta, float lambdaTheta,
                       float tauOverTheta, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    // Each work-item reads and writes only its own pixel of p: the update is done in place.
    updateDual(u, dual, dual, tauOverTheta, y * w + x, x, y, w, h, w * h);
}

// Four iterations of update_u and update_p in one launch. A 16x16 group loads a tile with a halo
// of four pixels into local memory; each iteration leaves one more ring of the halo stale, so
// after four only the inner 8x8 pixels are exact and only they are written, into the other
// buffers of the dual and flow pairs. Local planes use the group's own pixel numbering.
#define GROUP_PIXELS (GROUP * GROUP)

__kernel __attribute__((reqd_work_group_size(GROUP, GROUP, 1))) void
update_u_p(__global const float* warped, __global const float* rho, __global const float* dual,
           __global const float* u, __global float* dualOut, __global float* uOut, float theta, float lambdaTheta,
           float tauOverTheta, int w, int h)
{
    __local float localU[2 * GROUP_PIXELS];
    __local float localP[4 * GROUP_PIXELS];
    const int lx = get_local_id(0);
    const int ly = get_local_id(1);
    const int l = ly * GROUP + lx;
    const int x = tileCoordinate(get_group_id(0), lx);
    const int y = tileCoordinate(get_group_id(1), ly);
    const bool inside = x >= 0 && x < w && y >= 0 && y < h;
    const int n = w * h;
    const int i = y * w + x;

    float gx = 0.0f, gy = 0.0f, rhoC = 0.0f, gradSq = 0.0f, u1 = 0.0f, u2 = 0.0f;
    float p[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (inside)
    {
        gx = warped[WARPED_X * n + i];
        gy = warped[WARPED_Y * n + i];
        rhoC = rho[RHO_C * n + i];
        gradSq = rho[RHO_GRAD_SQ * n + i];
        u1 = u[U1 * n + i];
        u2 = u[U2 * n + i];
        for (int k = P11; k <= P22; ++k)
            p[k] = dual[k * n + i];
    }
    for (int k = P11; k <= P22; ++k)
        localP[k * GROUP_PIXELS + l] = p[k];
    barrier(CLK_LOCAL_MEM_FENCE);

    bool left, up, right, down;
    tileNeighbours(x, y, lx, ly, w, h, &left, &up, &right, &down);
    for (int iteration = 0; iteration < FUSED_ITERATIONS; ++iteration)
    {
        const float div1 = divergenceOf(p[P11], left ? localP[P11 * GROUP_PIXELS + l - 1] : 0.0f, p[P12],
                                        up ? localP[P12 * GROUP_PIXELS + l - GROUP] : 0.0f);
        const float div2 = divergenceOf(p[P21], left ? localP[P21 * GROUP_PIXELS + l - 1] : 0.0f, p[P22],
                                        up ? localP[P22 * GROUP_PIXELS + l - GROUP] : 0.0f);
        flowStep(&u1, &u2, gx, gy, rhoC, gradSq, div1, div2, theta, lambdaTheta);
        localU[U1 * GROUP_PIXELS + l] = u1;
        localU[U2 * GROUP_PIXELS + l] = u2;
        barrier(CLK_LOCAL_MEM_FENCE);

        const float u1x = right ? localU[U1 * GROUP_PIXELS + l + 1] - u1 : 0.0f;
        const float u2x = right ? localU[U2 * GROUP_PIXELS + l + 1] - u2 : 0.0f;
        const float u1y = down ? localU[U1 * GROUP_PIXELS + l + GROUP] - u1 : 0.0f;
        const float u2y = down ? localU[U2 * GROUP_PIXELS + l + GROUP] - u2 : 0.0f;
        projectDuals(&p[P11], &p[P12], &p[P21], &p[P22], u1x, u1y, u2x, u2y, tauOverTheta);
        for (int k = P11; k <= P22; ++k)
            localP[k * GROUP_PIXELS + l] = p[k];
        barrier(CLK_LOCAL_MEM_FENCE);
    }

    if (inside && inTileCore(lx, ly))
    {
        uOut[U1 * n + i] = u1;
        uOut[U2 * n + i] = u2;
        for (int k = P11; k <= P22; ++k)
            dualOut[k * n + i] = p[k];
    }
}

__kernel void color_code(__global const float* u, __global float* colour, float maxFlow, int w, int h)
{
    const int n = w * h;
    const int i = get_global_id(1) * w + get_global_id(0);
    float red, green, blue;
    flowColour(u[U1 * n + i], u[U2 * n + i], maxFlow, &red, &green, &blue);
    colour[4 * i] = red;
    colour[4 * i + 1] = green;
    colour[4 * i + 2] = blue;
    colour[4 * i + 3] = 255.0f;
}
