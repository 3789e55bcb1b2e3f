// The OpenCL solve sequences. The buffer and image paths launch the same kernels in the same
// order; they differ in the memory objects and in how the dual field is updated.
#include "cvx/cl/Base.h"
#include "cvx/cl/Kernel.h"
#include "tests/cl_driftel/TVL1Calculator.h"

#include <type_traits>
#include <utility>

namespace
{
// The same 16 as localIterationGroup, which timeOneFrame checks against the kernel's limit; the
// two have to change together.
constexpr size_t group = 16;

// Launch sizes of the kernels that ignore work-items outside the level.
size_t roundUp(size_t value)
{
    // 30 gives 45 / 16 * 16 = 32, while 80 is already a multiple and stays 80.
    return (value + group - 1) / group * group;
}

// Tested with a plain if, so both branches are compiled for both memory types and must be valid
// for each.
template <typename Memory> constexpr bool isImage = std::is_same_v<Memory, cvx::cl::Image2D>;
} // namespace

// The previous pyramid is already in place, from setup or from the swap that ended the last
// compute.
void TVL1Calculator::computeBuffer()
{
    buildPyramidBuffer(*frameBuffer[current], pyramidBuffers[current]);
    solveBuffer();
    finishOnDevice(pyramidBuffers, *colourBuffer);
}

void TVL1Calculator::computeImage()
{
    buildPyramidImage(*frameImage[current], pyramidImages[current]);
    solveImage();
    finishOnDevice(pyramidImages, *colourImage);
}

void TVL1Calculator::buildPyramidBuffer(const cvx::cl::Buffer& frame,
                                        std::vector<std::unique_ptr<cvx::cl::Buffer>>& pyramid)
{
    buildPyramid(frame, pyramid);
}

void TVL1Calculator::buildPyramidImage(const cvx::cl::Image2D& frame,
                                       std::vector<std::unique_ptr<cvx::cl::Image2D>>& pyramid)
{
    buildPyramid(frame, pyramid);
}

void TVL1Calculator::solveBuffer()
{
    solve<cvx::cl::Buffer>();
}

void TVL1Calculator::solveImage()
{
    solve<cvx::cl::Image2D>();
}

void TVL1Calculator::solveLevelBuffer(int level)
{
    solveLevel(level, *pyramidBuffers[current][level], *pyramidBuffers[previous][level], *gradientBuffer,
               *warpedBuffer, dualBuffer);
}

// Passes a gradient image of the level's own size, where the buffer path reuses a single buffer.
// The warped and dual images are shared by the levels.
void TVL1Calculator::solveLevelImage(int level)
{
    solveLevel(level, *pyramidImages[current][level], *pyramidImages[previous][level], *gradientImages[level],
               *warpedImage, dualImage);
}

// Colour-codes the level-0 flow, finishes the queue and exchanges the frame pair.
template <typename Memory>
void TVL1Calculator::finishOnDevice(std::array<std::vector<std::unique_ptr<Memory>>, 2>& pyramids,
                                    const Memory& colour)
{
    cvx::cl::KernelArgs args(*kernels.colorCode);
    args.arg(flowBuffers[0].get()).arg(&colour).arg(maxFlow).arg(levelWidths[0]).arg(levelHeights[0]);
    launch(*kernels.colorCode, args, static_cast<size_t>(width), static_cast<size_t>(height));
    // Waits for the whole solve, so a timer stopped after the compute includes the kernels'
    // execution.
    CVX_CL_CHECK(queue->finish());
    exchangeFrames();
    // Keeps the pyramids in step with the frames just exchanged; otherwise the next solve would
    // start from the wrong picture.
    std::swap(pyramids[current], pyramids[previous]);
}

// Level 0 is the filtered frame at full size, and each further level is made from the one before,
// so the launches must keep this order.
template <typename Memory>
void TVL1Calculator::buildPyramid(const Memory& frame, std::vector<std::unique_ptr<Memory>>& pyramid)
{
    cvx::cl::KernelArgs gauss(*kernels.gauss5x5);
    gauss.arg(&frame).arg(pyramid[0].get()).arg(levelWidths[0]).arg(levelHeights[0]);
    launch(*kernels.gauss5x5, gauss, levelWidths[0], levelHeights[0]);
    for (int i = 1; i < scales; ++i)
    {
        cvx::cl::KernelArgs down(*kernels.downSample);
        // The kernel is told the source's size but launched over the destination's: for 640 x 480,
        // level 1 gets 640 and 480 as arguments and 320 x 240 work-items.
        down.arg(pyramid[i - 1].get()).arg(pyramid[i].get()).arg(levelWidths[i - 1]).arg(levelHeights[i - 1]);
        launch(*kernels.downSample, down, levelWidths[i], levelHeights[i]);
    }
}

// Works from level 4 down to 0. Only the coarsest flow is initialised, because a finer level
// starts from the upsampled result of the level above it.
template <typename Memory> void TVL1Calculator::solve()
{
    const int coarsest = scales - 1;
    cvx::cl::KernelArgs init(*kernels.initU);
    init.arg(flowBuffers[coarsest].get());
    // The image program's init_u takes the level size as two extra arguments.
    if (isImage<Memory>)
        init.arg(levelWidths[coarsest]).arg(levelHeights[coarsest]);
    launch(*kernels.initU, init, levelWidths[coarsest], levelHeights[coarsest]);
    for (int i = coarsest; i >= 0; --i)
    {
        if (isImage<Memory>)
            solveLevelImage(i);
        else
            solveLevelBuffer(i);
        if (i == 0)
            return;
        upSampleFlow(i);
        // Level 0 then holds the doubled level-1 flow as it is.
        if (earlyExit && i == 1)
            return;
    }
}

// Level i's flow, doubled, into level i-1.
void TVL1Calculator::upSampleFlow(int level)
{
    cvx::cl::KernelArgs up(*kernels.upSample);
    up.arg(flowBuffers[level].get()).arg(flowBuffers[level - 1].get()).arg(levelWidths[level]);
    up.arg(levelHeights[level]);
    // Launched over the finer level's size, so an odd width is filled to the end: 853 columns,
    // where twice 426 would give 852.
    launch(*kernels.upSample, up, levelWidths[level - 1], levelHeights[level - 1]);
}

// Solves one level: gradients and dual field once, then five rounds of warping, residual,
// iterations and optional median. With the median that is 1 + 5 * (2 + 40 + 1) = 216 launches for
// the separate kernels and 1 + 5 * (2 + 5 + 1) = 41 for the fused one.
template <typename Memory>
void TVL1Calculator::solveLevel(int level, const Memory& intensity, const Memory& previousIntensity,
                                const Memory& gradient, const Memory& warped,
                                std::array<std::unique_ptr<Memory>, 2>& dual)
{
    const int w = levelWidths[level];
    const int h = levelHeights[level];
    // References to the owning pointers, not copies: the swaps below change the members
    // themselves, so flowBuffers[level] ends up with the newest flow however many swaps there
    // were. Upsampling and colour coding depend on that.
    std::unique_ptr<cvx::cl::Buffer>& u = flowBuffers[level];
    std::unique_ptr<cvx::cl::Buffer>& uPartner = flowScratch[level];

    cvx::cl::KernelArgs init(*kernels.gradInitP);
    // The dual memory is shared by the levels, so it is set up afresh here and nothing carries
    // over from the coarser one.
    init.arg(&intensity).arg(&gradient).arg(dual[0].get()).arg(w).arg(h);
    launch(*kernels.gradInitP, init, w, h);
    for (int warp = 0; warp < warps; ++warp)
    {
        cvx::cl::KernelArgs warping(*kernels.warping);
        warping.arg(&gradient).arg(u.get()).arg(&warped).arg(w).arg(h);
        launch(*kernels.warping, warping, w, h);
        cvx::cl::KernelArgs rho(*kernels.gradRhoC);
        // Computed once per warp from the flow as it stands before the iterations, so it has to
        // come after the warping and ahead of the loop.
        rho.arg(&previousIntensity).arg(&warped).arg(u.get()).arg(rhoBuffer.get()).arg(w).arg(h);
        launch(*kernels.gradRhoC, rho, w, h);

        // The fused branch makes 20 / 4 = 5 launches, counting each as four iterations, so
        // iterations should stay a multiple of 4 or the remainder is dropped.
        if (localIteration)
            for (int k = 0; k < iterations / 4; ++k)
            {
                cvx::cl::KernelArgs fused(*kernels.updateUP);
                fused.arg(&warped).arg(rhoBuffer.get()).arg(dual[0].get()).arg(u.get()).arg(dual[1].get());
                fused.arg(uPartner.get()).arg(theta).arg(lambdaTheta).arg(tauOverTheta).arg(w).arg(h);
                // The range is twice the level in each direction: 40 x 30 becomes 80 x 64, which
                // is 5 x 4 groups, or one per 8 x 8 pixels. Rounding is needed because the group
                // size is explicit.
                launch(*kernels.updateUP, fused, roundUp(2 * w), roundUp(2 * h), group, group);
                // The results went to the second dual and the partner flow, so both pairs swap to
                // make them the next launch's input.
                std::swap(dual[0], dual[1]);
                std::swap(u, uPartner);
            }
        else
            for (int k = 0; k < iterations; ++k)
            {
                cvx::cl::KernelArgs updateU(*kernels.updateU);
                updateU.arg(&warped).arg(rhoBuffer.get()).arg(dual[0].get()).arg(u.get());
                updateU.arg(theta).arg(lambdaTheta).arg(tauOverTheta).arg(w).arg(h);
                launch(*kernels.updateU, updateU, roundUp(w), roundUp(h));
                // A buffer is updated in place; an image is never read and written in one launch.
                cvx::cl::KernelArgs updateP(*kernels.updateP);
                // Takes the flow that update_u has just produced, so the two launches cannot
                // change places.
                updateP.arg(u.get()).arg(dual[0].get());
                if (isImage<Memory>)
                    updateP.arg(dual[1].get());
                updateP.arg(theta).arg(lambdaTheta).arg(tauOverTheta).arg(w).arg(h);
                launch(*kernels.updateP, updateP, roundUp(w), roundUp(h));
                // Only the image variant wrote to a second object. Swapping on the buffer path
                // would replace the updated field with an old one.
                if (isImage<Memory>)
                    std::swap(dual[0], dual[1]);
            }

        // Filters inside the warp loop, so the next warp starts from the smoothed flow. The output
        // goes to the partner, hence the swap.
        if (median)
        {
            cvx::cl::KernelArgs filter(*kernels.median3x3);
            filter.arg(u.get()).arg(uPartner.get()).arg(w).arg(h);
            launch(*kernels.median3x3, filter, roundUp(w), roundUp(h));
            std::swap(u, uPartner);
        }
    }
}
