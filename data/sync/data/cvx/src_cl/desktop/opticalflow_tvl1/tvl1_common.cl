// What the buffer and image programs of the TV-L1 solver share; built in front of either.
//
// Buffer records: a level of n = w * h pixels keeps each component of a record in a plane of n
// floats, the planes one after the other inside the buffer (pixel i of component k at k * n + i).
// Work-items side by side then read floats side by side, which the compiler turns into vector
// loads. Arithmetic is on scalars: the vectoriser widens scalar code across work-items, not
// vector types.
//   rho       constant part of the residual | squared gradient length
//   flow      u1 | u2
#define RHO_C 0
#define RHO_GRAD_SQ 1
#define U1 0
#define U2 1
// The fused iteration kernel: 16x16 groups, four iterations, so a halo of four pixels.
#define GROUP 16
#define HALO 4
#define TILE (GROUP - 2 * HALO)
#define FUSED_ITERATIONS 4

// Helpers are always inlined: a call left in a kernel keeps its work-item loop from being
// vectorised.
#define HELPER __attribute__((always_inline))

// Luma weights of the intensity (BT.709).
#define LUMA_R 0.2126f
#define LUMA_G 0.7152f
#define LUMA_B 0.0722f
// Below this squared gradient length the data term gives no direction.
#define FLAT_GRADIENT 1e-10f
// Colour coding: the weight of a corner falls to zero at this distance.
#define COLOUR_REACH 1.4142f

// The 5x5 Gaussian (integer weights / 571) by distance from the centre in rows and columns.
__constant float gaussWeights[3][3] = {
    {0.22241682f, 0.091068298f, 0.021015761f},
    {0.091068298f, 0.054290719f, 0.012259195f},
    {0.021015761f, 0.012259195f, 0.0035026269f},
};
// (1 4 6 4 1) / 16 at offsets -2..2; the 2D weight is the product of two.
__constant float binomial[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};

// Symmetric reflection: -1 -> 0, -2 -> 1, n -> n-1, n+1 -> n-2.
HELPER int reflect(int c, int n)
{
    if (c < 0)
        return (-c) % n - 1;
    if (c >= n)
        return n - (c % n) - 1;
    return c;
}

// Lengths of small vectors: the library hypot guards against overflow and does not vectorise.
HELPER float lengthOf(float x, float y) { return sqrt(x * x + y * y); }

// Thresholding of the linearised data term, as the step along the gradient from u to the
// auxiliary flow v. Outside the band the step has a fixed length against the residual's sign;
// inside it lands on the residual's zero, except where the gradient is flat and gives no
// direction. Selects, not branches, keep neighbouring work-items in one vector.
HELPER float thresholdStep(float residual, float gradSq, float lambdaTheta)
{
    const float inBand = gradSq < FLAT_GRADIENT ? 0.0f : -residual / fmax(gradSq, FLAT_GRADIENT);
    return fabs(residual) > lambdaTheta * gradSq ? -sign(residual) * lambdaTheta : inBand;
}

HELPER float luma(float red, float green, float blue) { return LUMA_R * red + LUMA_G * green + LUMA_B * blue; }

HELPER void zeroFlow(__global float* u, int i, int n)
{
    u[U1 * n + i] = 0.0f;
    u[U2 * n + i] = 0.0f;
}

// The parts of the linearised residual that stay fixed over a warp's iterations, from the warped
// gradient (gx, gy), the warped intensity and the previous frame's intensity.
HELPER void writeResidual(__global float* rho, int i, int n, float gx, float gy, float warpedIntensity, float u1,
                          float u2, float previous)
{
    rho[RHO_C * n + i] = warpedIntensity - gx * u1 - gy * u2 - previous;
    rho[RHO_GRAD_SQ * n + i] = gx * gx + gy * gy;
}

// Divergence of a dual field (a, b) from the left and upper neighbours (zero where missing).
HELPER float divergenceOf(float a, float aLeft, float b, float bUp) { return (a - aLeft) + (b - bUp); }

// One flow update: thresholding of the data term, then theta times the divergence of p added.
HELPER void flowStep(float* u1, float* u2, float gx, float gy, float rhoC, float gradSq, float div1, float div2,
                     float theta, float lambdaTheta)
{
    const float step = thresholdStep(rhoC + gx * *u1 + gy * *u2, gradSq, lambdaTheta);
    *u1 = *u1 + step * gx + theta * div1;
    *u2 = *u2 + step * gy + theta * div2;
}

// Forward differences of the flow at pixel i, zero past the last column and row.
HELPER void flowDifferences(__global const float* u, int i, int x, int y, int w, int h, int n, float* u1x,
                            float* u1y, float* u2x, float* u2y)
{
    const float u1 = u[U1 * n + i];
    const float u2 = u[U2 * n + i];
    *u1x = x < w - 1 ? u[U1 * n + i + 1] - u1 : 0.0f;
    *u2x = x < w - 1 ? u[U2 * n + i + 1] - u2 : 0.0f;
    *u1y = y < h - 1 ? u[U1 * n + i + w] - u1 : 0.0f;
    *u2y = y < h - 1 ? u[U2 * n + i + w] - u2 : 0.0f;
}

// The projected dual step of one dual field (a, b) from the forward differences (ux, uy) of its
// flow component.
HELPER void projectDual(float* a, float* b, float ux, float uy, float tauOverTheta)
{
    const float scale = 1.0f / (1.0f + tauOverTheta * lengthOf(ux, uy));
    *a = (*a + tauOverTheta * ux) * scale;
    *b = (*b + tauOverTheta * uy) * scale;
}

// The projected dual step of both fields (p11, p12) and (p21, p22).
HELPER void projectDuals(float* p11, float* p12, float* p21, float* p22, float u1x, float u1y, float u2x, float u2y,
                         float tauOverTheta)
{
    projectDual(p11, p12, u1x, u1y, tauOverTheta);
    projectDual(p21, p22, u2x, u2y, tauOverTheta);
}

// The fused iteration kernel's pixel of a work-item: tiles overlap by the halo on every side.
HELPER int tileCoordinate(int group, int item) { return group * TILE - HALO + item; }

// Which neighbours of a fused work-item's pixel the iterations read from local memory. Those
// outside the group count as zero: they only reach pixels that are not written.
HELPER void tileNeighbours(int x, int y, int lx, int ly, int w, int h, bool* left, bool* up, bool* right, bool* down)
{
    *left = x > 0 && lx > 0;
    *up = y > 0 && ly > 0;
    *right = x < w - 1 && lx < GROUP - 1;
    *down = y < h - 1 && ly < GROUP - 1;
}

// Only the inner pixels of a tile are exact after the fused iterations.
HELPER bool inTileCore(int lx, int ly) { return lx >= HALO && lx < HALO + TILE && ly >= HALO && ly < HALO + TILE; }

#define SORT2(a, b)                                                                                              \
    {                                                                                                            \
        const float low = fmin(a, b);                                                                            \
        b = fmax(a, b);                                                                                          \
        a = low;                                                                                                 \
    }

// The fifth smallest of nine by a fixed exchange network.
HELPER float median9(float p0, float p1, float p2, float p3, float p4, float p5, float p6, float p7, float p8)
{
    SORT2(p1, p2); SORT2(p4, p5); SORT2(p7, p8);
    SORT2(p0, p1); SORT2(p3, p4); SORT2(p6, p7);
    SORT2(p1, p2); SORT2(p4, p5); SORT2(p7, p8);
    SORT2(p0, p3); SORT2(p5, p8); SORT2(p4, p7);
    SORT2(p3, p6); SORT2(p1, p4); SORT2(p2, p5);
    SORT2(p4, p7); SORT2(p4, p2); SORT2(p6, p4);
    SORT2(p4, p2);
    return p4;
}

// 3x3 median of one plane at (x, y); a neighbour outside the level is mirrored about the centre.
HELPER float medianAt(__global const float* plane, int x, int y, int w, int h)
{
    const int up = (y > 0 ? y - 1 : y + 1) * w;
    const int centre = y * w;
    const int down = (y < h - 1 ? y + 1 : y - 1) * w;
    const bool hasLeft = x > 0;
    const bool hasRight = x < w - 1;
    return median9(hasLeft ? plane[up + x - 1] : plane[up + x + 1], plane[up + x],
                   hasRight ? plane[up + x + 1] : plane[up + x - 1], hasLeft ? plane[centre + x - 1] : plane[centre + x + 1],
                   plane[centre + x], hasRight ? plane[centre + x + 1] : plane[centre + x - 1],
                   hasLeft ? plane[down + x - 1] : plane[down + x + 1], plane[down + x],
                   hasRight ? plane[down + x + 1] : plane[down + x - 1]);
}

// Flow to colour (0 to 255): white at rest, saturated at maxFlow, hue by direction.
HELPER void flowColour(float u1, float u2, float maxFlow, float* red, float* green, float* blue)
{
    float fx = u1 / maxFlow;
    float fy = u2 / maxFlow;
    float absY = fabs(fy);
    if (fabs(fx) > 1.0f)
    {
        fy /= fabs(fx);
        absY /= fabs(fx);
        fx = sign(fx);
    }
    if (absY > 1.0f)
    {
        fx /= absY;
        fy = sign(fy);
    }
    const float a = fmax(0.0f, COLOUR_REACH - lengthOf(fx - 1.0f, fy + 1.0f));
    const float b = fmax(0.0f, COLOUR_REACH - lengthOf(fx - 1.0f, fy - 1.0f));
    const float c = fmax(0.0f, COLOUR_REACH - lengthOf(fx + 1.0f, fy - 1.0f));
    const float d = fmax(0.0f, COLOUR_REACH - lengthOf(fx + 1.0f, fy + 1.0f));
    const float e = fmax(0.0f, COLOUR_REACH - lengthOf(fx, fy));
    const float sum = a + b + c + d + e;
    *red = 255.0f * (a + b + e) / sum;
    *green = (255.0f * (c + e) + 127.5f * b) / sum;
    *blue = 255.0f * (a + d + e) / sum;
}

// Twice the resolution and twice the flow: each target pixel gathers the source pixels that the
// even offsets of the 5x5 binomial reach.
__kernel void binom5x5UpSample(__global const float* source, __global float* target, int sourceW, int sourceH)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int sourceN = sourceW * sourceH;
    const int targetN = 4 * sourceN;
    float sum1 = 0.0f;
    float sum2 = 0.0f;
    for (int dy = -2; dy <= 2; ++dy)
    {
        if (((y + dy) & 1) != 0)
            continue;
        const int row = reflect((y + dy) >> 1, sourceH) * sourceW;
        for (int dx = -2; dx <= 2; ++dx)
        {
            const float weight = ((x + dx) & 1) == 0 ? binomial[dy + 2] * binomial[dx + 2] : 0.0f;
            const int j = row + reflect((x + dx) >> 1, sourceW);
            sum1 += weight * source[U1 * sourceN + j];
            sum2 += weight * source[U2 * sourceN + j];
        }
    }
    // 4 restores the weight of the skipped taps, 2 scales the flow with the resolution.
    const int i = y * 2 * sourceW + x;
    target[U1 * targetN + i] = 4.0f * sum1 * 2.0f;
    target[U2 * targetN + i] = 4.0f * sum2 * 2.0f;
}

__kernel void median3x3(__global const float* u, __global float* target, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    const int n = w * h;
    target[U1 * n + y * w + x] = medianAt(u + U1 * n, x, y, w, h);
    target[U2 * n + y * w + x] = medianAt(u + U2 * n, x, y, w, h);
}

