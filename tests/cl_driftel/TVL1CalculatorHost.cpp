// The host solver: the reference form of the method that the kernels compute on the device.
#include "tests/cl_driftel/TVL1Calculator.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
// Luma weights of the intensity (BT.709).
constexpr float lumaR = 0.2126f;
// The three weights add up to 1, so a grey pixel keeps its channel value as its intensity.
constexpr float lumaG = 0.7152f;
constexpr float lumaB = 0.0722f;
// Below this squared gradient length the data term gives no direction.
constexpr float flatGradient = 1e-10f;
// Colour coding: the weight of a corner falls to zero at this distance.
constexpr float colourReach = 1.4142f;

// The 5x5 Gaussian (integer weights / 571) by distance from the centre in rows and columns.
constexpr float gaussWeights[3][3] = {
    {0.22241682f, 0.091068298f, 0.021015761f},
    {0.091068298f, 0.054290719f, 0.012259195f},
    {0.021015761f, 0.012259195f, 0.0035026269f},
};
// (1 4 6 4 1) / 16 at offsets -2..2; the 2D weight is the product of two.
constexpr float binomial[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};

// Symmetric reflection: -1 -> 0, -2 -> 1, n -> n-1, n+1 -> n-2.
int reflect(int c, int n)
{
    // The remainder leaves -c unchanged only while -c is below n. The filters here step at most
    // two pixels outside, so n has to be above 2. With n = 8, c = -2 gives 2 % 8 - 1 = 1.
    if (c < 0)
        return (-c) % n - 1;
    // With n = 8, c = 9 gives 8 - 1 - 1 = 6, so the edge pixel itself is repeated once before the
    // order turns back.
    if (c >= n)
        return n - (c % n) - 1;
    return c;
}

float signOf(float v)
{
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

// Zero outside the plane, the edge pixel standing in for the missing right or lower neighbour.
float bilinear(const std::vector<float>& plane, float sx, float sy, int w, int h)
{
    // The range is tested before the casts because they truncate towards zero: sx = -0.4 would
    // otherwise land on column 0. The upper bound is inclusive, so sx = w - 1 is still sampled.
    if (sx < 0.0f || sx > w - 1 || sy < 0.0f || sy > h - 1)
        return 0.0f;
    const int x0 = static_cast<int>(sx);
    const int y0 = static_cast<int>(sy);
    const float fx = sx - x0;
    const float fy = sy - y0;
    // At sx = w - 1 the next column would lie outside the row. The clamp keeps the index valid,
    // and the weight fx is 0 there, so the repeated pixel adds nothing.
    const int x1 = std::min(x0 + 1, w - 1);
    const int y1 = std::min(y0 + 1, h - 1);
    return (1.0f - fx) * ((1.0f - fy) * plane[y0 * w + x0] + fy * plane[y1 * w + x0]) +
           fx * ((1.0f - fy) * plane[y0 * w + x1] + fy * plane[y1 * w + x1]);
}

// The 3x3 median of a level's plane, a neighbour outside mirrored about the centre pixel.
void median3x3(std::vector<float>& plane, std::vector<float>& scratch, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            float values[9];
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
            {
                // Row 0 with dy = -1 reads row 1, which then counts twice in the window. The
                // mirrored index is only valid if the level has at least two rows, and likewise
                // two columns below.
                const int yy = (y + dy < 0 || y + dy >= h) ? y - dy : y + dy;
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const int xx = (x + dx < 0 || x + dx >= w) ? x - dx : x + dx;
                    values[n++] = plane[yy * w + xx];
                }
            }
            // Only the fifth smallest of the nine values is needed, so a partial ordering does
            // instead of a full sort.
            std::nth_element(values, values + 4, values + 9);
            scratch[y * w + x] = values[4];
        }
    // The results are gathered in scratch because later pixels still need their unfiltered
    // neighbours. Only the level's own w * h entries are copied back, since the planes may be
    // larger.
    std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(w) * h, plane.begin());
}

// The steps of one level's solve. Planes are level-0 sized; a level uses the first w x h entries.
using Planes = TVL1Calculator::CpuPlanes;
using Plane = std::vector<float>;

// Centred gradient of I1, a neighbour outside the image replaced by the pixel itself.
void centredGradient(const Plane& i1, Planes& c, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int i = y * w + x;
            // For a row 10, 14, 20 the middle gives (20 - 10) * 0.5 = 5. At the left edge it is
            // (14 - 10) * 0.5 = 2, half the one-sided difference.
            c.i1x[i] = (i1[y * w + std::min(x + 1, w - 1)] - i1[y * w + std::max(x - 1, 0)]) * 0.5f;
            c.i1y[i] = (i1[std::min(y + 1, h - 1) * w + x] - i1[std::max(y - 1, 0) * w + x]) * 0.5f;
        }
}

// I1 and its gradient sampled at x + u.
void warpAtFlow(const Plane& i1, const Plane& u1, const Plane& u2, Planes& c, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int i = y * w + x;
            const float sx = x + u1[i];
            const float sy = y + u2[i];
            // Where the flow points outside the image, all three samples become 0. The gradient is
            // then zero too, so threshold() leaves that pixel's flow as it is and only the
            // smoothing moves it.
            c.i1w[i] = bilinear(i1, sx, sy, w, h);
            c.i1wx[i] = bilinear(c.i1x, sx, sy, w, h);
            c.i1wy[i] = bilinear(c.i1y, sx, sy, w, h);
        }
}

// The parts of the linearised residual that stay fixed over a warp's iterations.
void lineariseDataTerm(const Plane& i0, const Plane& u1, const Plane& u2, Planes& c, int n)
{
    for (int i = 0; i < n; ++i)
    {
        c.gradSq[i] = c.i1wx[i] * c.i1wx[i] + c.i1wy[i] * c.i1wy[i];
        // The flow used here must be the one the samples were warped with. threshold() adds the
        // gradient times the current flow, so the residual becomes I1w + grad * (u - u at the
        // warp) - I0 without sampling again.
        c.rhoC[i] = c.i1w[i] - c.i1wx[i] * u1[i] - c.i1wy[i] * u2[i] - i0[i];
    }
}

// Thresholding of the linearised data term.
void threshold(const Plane& u1, const Plane& u2, Planes& c, int n)
{
    constexpr float lambdaTheta = TVL1Calculator::lambdaTheta;
    for (int i = 0; i < n; ++i)
    {
        const float rho = c.rhoC[i] + c.i1wx[i] * u1[i] + c.i1wy[i] * u2[i];
        // A large residual moves the flow by a fixed multiple of the gradient, whatever the size
        // of rho. At the boundary, |rho| = lambdaTheta * gradSq, this step equals the one in the
        // last branch, so the result does not jump.
        if (std::fabs(rho) > lambdaTheta * c.gradSq[i])
        {
            c.vx[i] = u1[i] - signOf(rho) * lambdaTheta * c.i1wx[i];
            c.vy[i] = u2[i] - signOf(rho) * lambdaTheta * c.i1wy[i];
        }
        else if (c.gradSq[i] < flatGradient)
        {
            c.vx[i] = u1[i];
            c.vy[i] = u2[i];
        }
        else
        {
            // This step cancels the linearised residual completely. With gradient (2, 0) and rho =
            // 1 the flow moves by -1 * 2 / 4 = -0.5, which changes the residual by 2 * -0.5 = -1.
            // The flat case above keeps gradSq from being a near-zero divisor.
            c.vx[i] = u1[i] - rho * c.i1wx[i] / c.gradSq[i];
            c.vy[i] = u2[i] - rho * c.i1wy[i] / c.gradSq[i];
        }
    }
}

// Divergence of the dual fields, a missing left or upper neighbour counting as zero.
void divergence(Planes& c, int w, int h)
{
    // These backward differences pair with the forward differences of forwardGradients(); change
    // the borders of one only together with the other. The dual fields start at zero and receive a
    // zero gradient in the last column or row, so p11 and p21 stay zero in the last column, p12
    // and p22 in the last row.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int i = y * w + x;
            c.div1[i] =
                (c.p11[i] - (x > 0 ? c.p11[i - 1] : 0.0f)) + (c.p12[i] - (y > 0 ? c.p12[i - w] : 0.0f));
            c.div2[i] =
                (c.p21[i] - (x > 0 ? c.p21[i - 1] : 0.0f)) + (c.p22[i] - (y > 0 ? c.p22[i - w] : 0.0f));
        }
}

// The thresholded flow is the starting point and the divergence the smoothing correction. In a
// level's first iteration the dual fields are zero, so the flow is simply v.
void updateFlow(Plane& u1, Plane& u2, const Planes& c, int n)
{
    for (int i = 0; i < n; ++i)
    {
        u1[i] = c.vx[i] + TVL1Calculator::theta * c.div1[i];
        u2[i] = c.vy[i] + TVL1Calculator::theta * c.div2[i];
    }
}

// Forward differences, zero past the last column and row.
void forwardGradients(const Plane& u1, const Plane& u2, Planes& c, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int i = y * w + x;
            c.u1x[i] = x < w - 1 ? u1[i + 1] - u1[i] : 0.0f;
            c.u2x[i] = x < w - 1 ? u2[i + 1] - u2[i] : 0.0f;
            c.u1y[i] = y < h - 1 ? u1[i + w] - u1[i] : 0.0f;
            c.u2y[i] = y < h - 1 ? u2[i + w] - u2[i] : 0.0f;
        }
}

// Each flow component has its own dual vector, and both parts of it share one divisor. A vector of
// length up to 1 stays within 1, because (|p| + t|g|) / (1 + t|g|) cannot exceed 1. From p = 0
// with t|g| = 1 the new length is 0.5.
void updateDual(Planes& c, int n)
{
    constexpr float t = TVL1Calculator::tauOverTheta;
    for (int i = 0; i < n; ++i)
    {
        const float scale1 = 1.0f + t * std::hypot(c.u1x[i], c.u1y[i]);
        const float scale2 = 1.0f + t * std::hypot(c.u2x[i], c.u2y[i]);
        c.p11[i] = (c.p11[i] + t * c.u1x[i]) / scale1;
        c.p12[i] = (c.p12[i] + t * c.u1y[i]) / scale1;
        c.p21[i] = (c.p21[i] + t * c.u2x[i]) / scale2;
        c.p22[i] = (c.p22[i] + t * c.u2y[i]) / scale2;
    }
}

// Twice the resolution and twice the values.
void upSample(const std::vector<float>& source, std::vector<float>& target, int w, int h)
{
    // The source is treated as if it sat on the even rows and columns of the target with zeros
    // between. The target's row length is 2 * w, so the finer level must be exactly twice as wide.
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x)
        {
            float sum = 0.0f;
            for (int dy = -2; dy <= 2; ++dy)
            {
                if (((y + dy) & 1) != 0)
                    continue;
                const int row = reflect((y + dy) >> 1, h) * w;
                for (int dx = -2; dx <= 2; ++dx)
                    if (((x + dx) & 1) == 0)
                        sum += binomial[dy + 2] * binomial[dx + 2] * source[row + reflect((x + dx) >> 1, w)];
            }
            // The contributing weights add up to 0.5 per direction, for even positions (0.0625 +
            // 0.375 + 0.0625) and odd ones (0.25 + 0.25), hence 0.25 in all. The factor 4 restores
            // that. The factor 2 converts the flow into pixels of the finer level: a constant 1.5
            // becomes 3.
            target[y * 2 * w + x] = 4.0f * sum * 2.0f;
        }
}
} // namespace

void TVL1Calculator::buildPyramidCpu(const std::vector<float>& rgba,
                                     std::array<std::vector<float>, scales>& pyramid)
{
    const int w = levelWidths[0];
    const int h = levelHeights[0];
    std::vector<float>& level0 = pyramid[0];
    for (int i = 0; i < w * h; ++i)
        level0[i] = lumaR * rgba[i * 4] + lumaG * rgba[i * 4 + 1] + lumaB * rgba[i * 4 + 2];

    std::vector<float>& smooth = cpu.scratch;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            float sum = 0.0f;
            for (int dy = -2; dy <= 2; ++dy)
            {
                const int row = reflect(y + dy, h) * w;
                for (int dx = -2; dx <= 2; ++dx)
                    sum += gaussWeights[std::abs(dy)][std::abs(dx)] * level0[row + reflect(x + dx, w)];
            }
            smooth[y * w + x] = sum;
        }
    // Smoothing reads neighbours of level 0, so it cannot write in place and goes through the
    // scratch plane.
    std::copy(smooth.begin(), smooth.begin() + static_cast<std::ptrdiff_t>(w) * h, level0.begin());

    for (int i = 1; i < scales; ++i)
    {
        const int tw = levelWidths[i];
        const int th = levelHeights[i];
        const std::vector<float>& source = pyramid[i - 1];
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
            {
                float sum = 0.0f;
                for (int dy = -2; dy <= 2; ++dy)
                {
                    // The source is addressed as 2 * tw by 2 * th, so each level must have exactly
                    // half the width and height of the one before. Target pixel (x, y) is centred
                    // on source pixel (2x, 2y).
                    const int row = reflect(2 * y + dy, 2 * th) * 2 * tw;
                    for (int dx = -2; dx <= 2; ++dx)
                        sum +=
                            binomial[dy + 2] * binomial[dx + 2] * source[row + reflect(2 * x + dx, 2 * tw)];
                }
                pyramid[i][y * tw + x] = sum;
            }
    }
}

void TVL1Calculator::solveCpu()
{
    const int coarsest = scales - 1;
    // Only the coarsest level starts from zero flow; each finer one starts from the upsampled
    // result of the level before it.
    std::fill(cpu.u1[coarsest].begin(), cpu.u1[coarsest].end(), 0.0f);
    std::fill(cpu.u2[coarsest].begin(), cpu.u2[coarsest].end(), 0.0f);
    for (int i = coarsest; i >= 0; --i)
    {
        // The level's flow planes are both the starting guess and the result, so they must be
        // filled before this call.
        solveLevelCpu(i);
        if (i == 0)
            return;
        upSample(cpu.u1[i], cpu.u1[i - 1], levelWidths[i], levelHeights[i]);
        upSample(cpu.u2[i], cpu.u2[i - 1], levelWidths[i], levelHeights[i]);
        // Level 0 then holds the doubled level-1 flow as it is.
        if (earlyExit && i == 1)
            return;
    }
}

void TVL1Calculator::solveLevelCpu(int level)
{
    const int w = levelWidths[level];
    const int h = levelHeights[level];
    const int n = w * h;
    // The flow leads from the previous frame to the current one: the current frame is sampled at x
    // + u and compared with the previous frame at x.
    const std::vector<float>& i0 = cpu.intensity[previous][level];
    const std::vector<float>& i1 = cpu.intensity[current][level];
    std::vector<float>& u1 = cpu.u1[level];
    std::vector<float>& u2 = cpu.u2[level];

    centredGradient(i1, cpu, w, h);
    // The dual planes are shared by all levels and still hold the last level's values, laid out
    // for another width. They are cleared once per level and carried over from warp to warp.
    for (std::vector<float>* p : {&cpu.p11, &cpu.p12, &cpu.p21, &cpu.p22})
        std::fill(p->begin(), p->begin() + n, 0.0f);

    for (int warp = 0; warp < warps; ++warp)
    {
        std::cout << warp << " warpings\n";
        warpAtFlow(i1, u1, u2, cpu, w, h);
        lineariseDataTerm(i0, u1, u2, cpu, n);
        // The order matters: the divergence uses the dual fields of the previous iteration, and
        // the dual update needs gradients of the flow just computed.
        for (int k = 0; k < iterations; ++k)
        {
            threshold(u1, u2, cpu, n);
            divergence(cpu, w, h);
            updateFlow(u1, u2, cpu, n);
            forwardGradients(u1, u2, cpu, w, h);
            updateDual(cpu, n);
        }
        std::cout << iterations << " iter\n";

        if (median)
        {
            median3x3(u1, cpu.scratch, w, h);
            median3x3(u2, cpu.scratch, w, h);
        }
    }
}

void TVL1Calculator::colourCodeCpu()
{
    const std::vector<float>& u1 = cpu.u1[0];
    const std::vector<float>& u2 = cpu.u2[0];
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i)
    {
        float fx = u1[i] / maxFlow;
        float fy = u2[i] / maxFlow;
        float absY = std::fabs(fy);
        // The two steps bring the vector into the square -1..1 while keeping its direction. A
        // scaled flow of (2, 4) first becomes (1, 2) and then (0.5, 1). absY is scaled along with
        // fy so that the second test sees the new length.
        if (std::fabs(fx) > 1.0f)
        {
            fy /= std::fabs(fx);
            absY /= std::fabs(fx);
            fx = signOf(fx);
        }
        if (absY > 1.0f)
        {
            fx /= absY;
            fy = signOf(fy);
        }
        // Four weights belong to the corners of the square and e to its centre. Zero flow lies
        // just beyond the reach of every corner, so only e counts and the pixel is white.
        const float a = std::max(0.0f, colourReach - std::hypot(fx - 1.0f, fy + 1.0f));
        const float b = std::max(0.0f, colourReach - std::hypot(fx - 1.0f, fy - 1.0f));
        const float c = std::max(0.0f, colourReach - std::hypot(fx + 1.0f, fy - 1.0f));
        const float d = std::max(0.0f, colourReach - std::hypot(fx + 1.0f, fy + 1.0f));
        const float e = std::max(0.0f, colourReach - std::hypot(fx, fy));
        // The sum cannot be zero: e is positive everywhere in the square except at the corners,
        // and there the corner's own weight is at its largest.
        const float sum = a + b + c + d + e;
        float* colour = &flowColours[i * 4];
        colour[0] = 255.0f * (a + b + e) / sum;
        colour[1] = (255.0f * (c + e) + 127.5f * b) / sum;
        colour[2] = 255.0f * (a + d + e) / sum;
        colour[3] = 255.0f;
    }
}
