/*
 * Provides a host-side reference to hold the device's results against: hostIntegrals sums a frame,
 * and HostCascade decides windows over such sums or over planes that readPlane fetched.
 * DetectorFixture keeps its context list, still picture and two detectors in static members that
 * live from buildDetectors to releaseDetectors. Tests of one suite therefore share the detectors,
 * and what one test sets on them, such as video or windows, is still there for the next.
 */
#pragma once

// What the detector tests share: the bundle's data, detectors built once per program, and the
// cascade on the host.

#include "cvx/cl/Base.h"
#include "cvx/cl/Context.h"
#include "cvx/media/Image.h"
#include "cvx/media/PNG.h"
#include "engine/files/RunContext.h"
#include "tests/cl_peskar/FaceDetector.h"
#include "tests/cl_peskar/HaarCascade.h"
#include "tests/support/ClTestSupport.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace facetest
{

inline const std::string readPath = CORVANE_BUNDLE_DIR "/data/cvx/";
inline const std::string videoName = "stuttgart_facedetect1fps_720.ogg";
inline const std::string stillName = "media/common/facedetect/stuttgart_facedetect1fps_720.png";

// The bundle's run, which the detectors' context serves.
inline QXE::RunContext& bundleRun()
{
    // Built at the first call and kept until the program ends, so the pointer a context holds in
    // its run member stays valid.
    static QXE::RunContext run(readPath, "", nullptr);
    return run;
}

inline std::string cascadeText()
{
    // A file that does not open gives an empty string here, not an error.
    std::ifstream in(readPath + "media/common/facedetect/haarcascade_frontalface_alt.xml", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::uint32_t greyOf(const std::uint8_t* c)
{
    // The weights add up to 256, so the shift by 8 divides by their sum, and 128 rounds to
    // nearest. White gives 65408 >> 8 = 255 and stays in a byte; alpha is ignored.
    return (77u * c[0] + 150u * c[1] + 29u * c[2] + 128u) >> 8;
}

// Inclusive integral images of a frame's intensity and its square, summed in 32-bit unsigned
// arithmetic as the buffers are.
inline void hostIntegrals(const std::vector<std::uint8_t>& frame, size_t w, size_t h,
                          std::vector<std::uint32_t>& sum, std::vector<std::uint32_t>& squares)
{
    // The squares may wrap on a large bright frame. A box's sum still comes out right from the
    // wrapped corners while the box itself fits 32 bits: at 255 * 255 a pixel, up to 66051 pixels.
    sum.assign(w * h, 0);
    squares.assign(w * h, 0);
    for (size_t y = 0; y < h; ++y)
    {
        std::uint32_t row = 0, rowSquares = 0;
        for (size_t x = 0; x < w; ++x)
        {
            const std::uint32_t v = greyOf(&frame[(y * w + x) * 4]);
            row += v;
            rowSquares += v * v;
            // Each entry is the row's sum so far plus the entry above, so greys 1 2 over 3 4
            // become 1 3 over 4 10.
            sum[y * w + x] = row + (y ? sum[(y - 1) * w + x] : 0u);
            squares[y * w + x] = rowSquares + (y ? squares[(y - 1) * w + x] : 0u);
        }
    }
}

// Both detectors, built once for the program (building their programs is the slow part); with
// asGpu the device is taken for one that is not a CPU while they are set up.
class DetectorFixture : public ::testing::Test
{
protected:
    static void buildDetectors(bool asGpu)
    {
        contexts = cvx::cl::createContexts(0, false, false, false).release();
        ASSERT_NE(contexts, nullptr);
        // The context must be created and know its run before init, which reads the programs
        // through that run.
        contexts->front()->create();
        contexts->front()->run = &bundleRun();
        still = new cvx::Image(cvx::PNG::load(bundleRun(), bundleRun().readFolder(), stillName, false));
        cvx::cl::setTreatCpuAsNonCpu(asGpu);
        for (int mode : {FaceDetector::bufferMode, FaceDetector::imageMode})
        {
            detectors[mode] = new FaceDetector(cascadeText(), mode);
            detectors[mode]->init(0, *contexts, false);
        }
        cvx::cl::setTreatCpuAsNonCpu(false);
    }
    static void releaseDetectors()
    {
        // The reference lets the loop null the array's own entries. Detectors go before the
        // contexts they point into, and null pointers are harmless to delete, so this also works
        // after a build that stopped at its assertion.
        for (FaceDetector*& d : detectors)
        {
            delete d;
            d = nullptr;
        }
        delete still;
        still = nullptr;
        delete contexts;
        contexts = nullptr;
    }

    static FaceDetector& detector(int mode) { return *detectors[mode]; }

    static std::vector<std::uint8_t> readFrame(FaceDetector& d)
    {
        // Only the size of outputPixels is used here; its content is left alone.
        std::vector<std::uint8_t> rgba(d.outputPixels.size());
        CVX_CL_CHECK(d.queue->finish());
        if (d.frame.buffer)
            CVX_CL_CHECK(d.queue->readBuffer(*d.frame.buffer, rgba.data()));
        else
            CVX_CL_CHECK(d.queue->readImage(*d.frame.image, rgba.data()));
        return rgba;
    }

    // A plane's values: the words of a buffer, the first channel of an image.
    template <typename T> static std::vector<T> readPlane(FaceDetector& d, const DevicePlane& plane)
    {
        const size_t pixels = static_cast<size_t>(d.width) * static_cast<size_t>(d.height);
        std::vector<T> values(pixels);
        if (plane.buffer)
        {
            CVX_CL_CHECK(d.queue->readBuffer(*plane.buffer, values.data()));
            return values;
        }
        // A plane that is not single-channel is read as four channels, so pixel i has its first
        // channel at all[4 * i].
        const size_t channels = plane.image->format().image_channel_order == CL_R ? 1 : 4;
        std::vector<T> all(pixels * channels);
        CVX_CL_CHECK(d.queue->readImage(*plane.image, all.data()));
        for (size_t i = 0; i < pixels; ++i)
            values[i] = all[i * channels];
        return values;
    }

    static inline cvx::cl::ContextList* contexts = nullptr;
    // Indexed by FaceDetector::Mode: 0 is the buffer detector, 1 the image detector.
    static inline FaceDetector* detectors[2] = {nullptr, nullptr};
    static inline cvx::Image* still = nullptr;
};

// The cascade on the host over integral images of element type T (32-bit unsigned in buffer
// mode, float in image mode), with the kernel's float operations in the kernel's order.
template <typename T> class HostCascade
{
public:
    HostCascade(const HaarCascade& c, const std::vector<T>& sums, const std::vector<T>& squares, int width)
        : cascade(c), sum(sums), square(squares), width(width)
    {
    }

    bool passes(const ScanWindow& window) const { return run(window, 0.0f); }

    // Whether a stage the window reaches ends within tolerance (relative to the sum of its leaf
    // values' magnitudes) of its threshold: adding the leaves in another order may tip it.
    bool nearAThreshold(const ScanWindow& window, float tolerance) const
    {
        bool near = false;
        // The verdict is dropped; only the flag matters. Stages after the first failing one are
        // not looked at.
        run(window, tolerance, &near);
        return near;
    }

private:
    // Evaluates the stages in order and stops at the first whose leaf sum falls below its
    // threshold. The window is taken as square: its height is never read.
    bool run(const ScanWindow& window, float tolerance, bool* near = nullptr) const
    {
        // A window 40 pixels wide gives scale 2, which doubles each feature rectangle.
        const float scale = static_cast<float>(window.width) / 20.0f;
        const float area = static_cast<float>(window.width * window.width);
        const int x1 = window.x + window.width;
        const int y1 = window.y + window.width;
        const float mean = box(sum, window.x, window.y, x1, y1) / area;
        const float variance = box(square, window.x, window.y, x1, y1) / area - mean * mean;
        // Variance is the mean of the squares less the square of the mean. A flat window gives 0,
        // and rounding may push it below, so 1 stands in for the deviation. The factor area is
        // there because features are plain sums, not means.
        const float norm = (variance > 0.0f ? std::sqrt(variance) : 1.0f) * area;
        // Runs on across the stages, since the trees lie in one flat list.
        size_t t = 0;
        for (int s = 0; s < cascade.stageCount(); ++s)
        {
            float stageSum = 0.0f;
            float magnitude = 0.0f;
            const size_t end = t + static_cast<size_t>(cascade.stageTreeCounts()[s]);
            for (; t < end; ++t)
            {
                const float value = treeValue(cascade.trees()[t], window, scale, norm);
                stageSum += value;
                magnitude += std::abs(value);
            }
            const float threshold = cascade.stageThresholds()[s];
            // Tested before the early return, so that a stage that just fails counts as near too.
            if (near && std::abs(stageSum - threshold) <= tolerance * magnitude)
                *near = true;
            if (stageSum < threshold)
                return false;
        }
        return true;
    }

    // The planes are inclusive, so the sum left of x and above y sits one pixel up and left. On
    // the frame's left or top edge that sum is empty, hence 0.
    T corner(const std::vector<T>& plane, int x, int y) const
    {
        return (x > 0 && y > 0) ? plane[static_cast<size_t>((y - 1) * width + x - 1)] : T(0);
    }
    // x1 and y1 are exclusive. In the plane 1 3 over 4 10, the box from (1,1) to (2,2) is 10 - 4 -
    // 3 + 1 = 4. Unsigned corners are combined before the conversion to float, which lets wrapped
    // sums cancel exactly.
    float box(const std::vector<T>& plane, int x0, int y0, int x1, int y1) const
    {
        return static_cast<float>(corner(plane, x1, y1) - corner(plane, x0, y1) - corner(plane, x1, y0) +
                                  corner(plane, x0, y0));
    }
    struct Box
    {
        int x0, y0, x1, y1;
        float area() const { return static_cast<float>((x1 - x0) * (y1 - y0)); }
    };
    static Box scaled(const HaarRect& r, const ScanWindow& w, float scale)
    {
        // Position and size are rounded separately, so a rectangle's scaled size does not depend
        // on where it lies. At scale 2.15 an x of 3 becomes 6 and a width of 14 becomes 30.
        const int x = w.x + static_cast<int>(static_cast<float>(r.x & 0xff) * scale + 0.5f);
        const int y = w.y + static_cast<int>(static_cast<float>(r.y & 0xff) * scale + 0.5f);
        return {x, y, x + static_cast<int>(static_cast<float>(r.width & 0xff) * scale + 0.5f),
                y + static_cast<int>(static_cast<float>(r.height & 0xff) * scale + 0.5f)};
    }
    float treeValue(const HaarTree& t, const ScanWindow& w, float scale, float norm) const
    {
        const Box r0 = scaled(t.rects[0], w, scale);
        const Box r1 = scaled(t.rects[1], w, scale);
        const Box r2 = scaled(t.rects[2], w, scale);
        const float w1 = t.rects[1].weight;
        const float w2 = t.rects[2].weight;
        // The first weight is derived, not taken from the cascade, so that the weighted areas
        // cancel after rounding and a flat region gives about 0. With areas 150 and 50 and w1 = 3,
        // w0 is -1. The first rectangle must not scale to an empty one.
        const float w0 = -(w1 * r1.area() + w2 * r2.area()) / r0.area();
        float feature = w0 * box(sum, r0.x0, r0.y0, r0.x1, r0.y1);
        feature += w1 * box(sum, r1.x0, r1.y0, r1.x1, r1.y1);
        if (w2 != 0.0f)
            feature += w2 * box(sum, r2.x0, r2.y0, r2.x1, r2.y1);
        // The tree's threshold is scaled by the window's contrast and area; a feature equal to it
        // takes the right value.
        return feature < t.threshold * norm ? t.leftValue : t.rightValue;
    }

    // The cascade and both planes are held by reference and must outlive this object.
    const HaarCascade& cascade;
    const std::vector<T>& sum;
    const std::vector<T>& square;
    // The row length of the planes, not the width of a window.
    int width;
};

// Gives 24 sizes, from 40 to 109.
inline std::vector<int> sizesOfTheRun()
{
    std::vector<int> sizes;
    for (int s = 40; s < 110; s += 3)
        sizes.push_back(s);
    return sizes;
}

// Walks the same sizes as sizesOfTheRun, so that entry i of both lists belongs together. Steps are
// cut to whole pixels: size 43 gives 3.9 and so 3, size 109 gives 23.
inline std::vector<int> stepsOfTheRun()
{
    std::vector<int> steps;
    for (int s = 40; s < 110; s += 3)
        steps.push_back(static_cast<int>(static_cast<float>(s - 40) * 0.3f + 3.0f));
    return steps;
}

} // namespace facetest
