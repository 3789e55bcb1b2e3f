/*
 * Compares what the detector's kernels leave on the device with the same work done on the host,
 * once for buffer mode and once for image mode where both apply. A frame goes through setVideo,
 * setWindows, decodeFrame, detect and readBack in that order, and the tests stop at different
 * points on that path to read a plane, a window list or a result. The fixture's two detectors are
 * shared by its tests and keep their state between them, so a test that depends on a frame or a
 * window list sets it first.
 */
#include "cvx/cl/Base.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/Kernel.h"
#include "cvx/media/PNG.h"
#include "cvx/media/VideoFile.h"
#include "cvx/media/VideoPlanes.h"
#include "tests/cl_peskar/test/DetectorTestSupport.h"
#include "tests/support/ClTestSupport.h"
#include "tests/support/MemObjectWatch.h"
#include "zu/testing/LogCapture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace
{

using namespace facetest;

std::uint8_t byteOf(float v)
{
    return static_cast<std::uint8_t>(std::floor(std::clamp(v, 0.0f, 255.0f) + 0.5f));
}

// BT.601 studio range, as the encoder applies it, for the top-down planes of one frame.
std::vector<std::uint8_t> hostRgba(const cvx::VideoPlanes& p, int width, int height)
{
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // The flags serve as shift counts: with halfWidth 1, columns 4 and 5 both take chroma
            // sample 2, and with 0 there is one sample per pixel. The nearest sample is used,
            // without blending neighbours.
            const int cx = x >> p.halfWidth;
            const int cy = y >> p.halfHeight;
            // Luma 16 maps to 0, and 235 maps to 219 * 1.164383, just under 255, which byteOf
            // rounds to 255. Chroma of 128 makes u and v zero, so the pixel comes out grey.
            const float l = 1.164383f * (p.y[y * p.yStride + x] - 16.0f);
            const float u = p.u[cy * p.uStride + cx] - 128.0f;
            const float v = p.v[cy * p.vStride + cx] - 128.0f;
            std::uint8_t* o = &rgba[static_cast<size_t>(y * width + x) * 4];
            o[0] = byteOf(l + 1.596027f * v);
            o[1] = byteOf(l - 0.391762f * u - 0.812968f * v);
            o[2] = byteOf(l + 2.017232f * u);
            o[3] = 255;
        }
    return rgba;
}

// The memory objects a detector makes anew at each setVideo...
std::vector<cl_mem> videoObjects(const FaceDetector& d)
{
    // The vector holds bare handles and no references of its own, so they must be used before the
    // next setVideo replaces the objects behind them.
    std::vector<cl_mem> objects;
    for (const auto* buffer : {&d.yPlane, &d.uPlane, &d.vPlane})
        objects.push_back((*buffer)->handle());
    // get() yields whichever memory object the plane has, so one list serves the buffer and the
    // image detector.
    for (const DevicePlane* plane :
         {&d.frame, &d.intensity, &d.integralSum, &d.integralSquares, &d.columnSum, &d.columnSquares})
        objects.push_back(plane->get()->handle());
    return objects;
}

// ... and at each setWindows.
std::vector<cl_mem> windowObjects(const FaceDetector& d)
{
    return {d.windowBuffer->handle(), d.resultBuffer->handle()};
}

// Both detectors are built once for the program.
class FaceDetectorTest : public facetest::DetectorFixture
{
protected:
    // One pair of detectors serves the whole suite, so a field changed by one test is still
    // changed in the next one.
    static void SetUpTestSuite() { buildDetectors(false); }
    static void TearDownTestSuite() { releaseDetectors(); }
};

TEST_F(FaceDetectorTest, DecodedFrameMatchesHostConversionAndSource)
{
    // A second decoder reads the same video, so the expected colours owe nothing to the detector's
    // own planes or kernels.
    cvx::VideoFile reference(bundleRun(), bundleRun().readFolder().below("media/common/facedetect"),
                             videoName);
    ASSERT_GE(reference.decodeAt(0.0f, false), 0);
    cvx::TopDownPlanes planes;
    cvx::VideoPlanes p;
    ASSERT_TRUE(planes.take(reference, p));
    EXPECT_EQ(p.halfWidth, 1);
    EXPECT_EQ(p.halfHeight, 1);
    const std::vector<std::uint8_t> host = hostRgba(p, reference.width, reference.height);

    // Two references are used: the host conversion must agree almost exactly, while the still
    // picture shows that the right frame was decoded, and the right way up.
    for (int mode : {FaceDetector::bufferMode, FaceDetector::imageMode})
    {
        FaceDetector& d = detector(mode);
        d.setVideo(videoName, still->pixels.data());
        ASSERT_EQ(d.size(), std::make_pair(1280, 720));
        // Before any decode the frame holds the still picture.
        EXPECT_EQ(readFrame(d), still->pixels) << "mode " << mode;

        EXPECT_EQ(d.decodeFrame(0.0f), CL_SUCCESS);
        const std::vector<std::uint8_t> frame = readFrame(d);
        int largest = 0;
        double sourceError = 0.0;
        for (size_t i = 0; i < frame.size(); ++i)
        {
            largest = std::max(largest, std::abs(int(frame[i]) - int(host[i])));
            // The sum runs over all four bytes of a pixel, alpha included, so the mean below is
            // per byte and not per pixel.
            sourceError += std::abs(int(frame[i]) - int(still->pixels[i]));
        }
        // One step is allowed because a value close to a half may round up on one side and down on
        // the other.
        EXPECT_LE(largest, 1) << "mode " << mode;
        // The still picture is the generator's frame 0; the video carries it through lossy coding.
        EXPECT_LT(sourceError / frame.size(), 4.0) << "mode " << mode;
    }
}

TEST_F(FaceDetectorTest, IntensityEqualsItsHostForm)
{
    for (int mode : {FaceDetector::bufferMode, FaceDetector::imageMode})
    {
        FaceDetector& d = detector(mode);
        d.setVideo(videoName, still->pixels.data());
        d.decodeFrame(5.0f);
        const std::vector<std::uint8_t> frame = readFrame(d);
        // The kernel is run here by itself, without detect(), so a difference can only come from
        // the grey conversion. Arguments go by position: the frame to read, then the plane to
        // write.
        cvx::cl::KernelArgs args(*d.createIntensityKernel);
        args.arg(d.frame.get()).arg(d.intensity.get());
        CVX_CL_CHECK(args.error());
        CVX_CL_CHECK(d.queue->enqueueNDRange(*d.createIntensityKernel, cvx::cl::NDRange(1280, 720)));
        // Waits for the kernel, so the reads below see the finished plane.
        CVX_CL_CHECK(d.queue->finish());

        const size_t pixels = 1280 * 720;
        std::vector<float> device(pixels);
        if (mode == FaceDetector::bufferMode)
        {
            // Buffer mode stores whole numbers. Grey values are far below 2^24, so turning them
            // into floats loses nothing and both modes can share the exact comparison below.
            std::vector<std::uint32_t> sums(pixels);
            CVX_CL_CHECK(d.queue->readBuffer(*d.intensity.buffer, sums.data()));
            std::copy(sums.begin(), sums.end(), device.begin());
        }
        else
        {
            // An image plane may have one channel or four, and the value is in the first. With
            // four channels, pixel 2 is found at float 8.
            const size_t channels = d.intensity.image->format().image_channel_order == CL_R ? 1 : 4;
            std::vector<float> values(pixels * channels);
            CVX_CL_CHECK(d.queue->readImage(*d.intensity.image, values.data()));
            for (size_t i = 0; i < pixels; ++i)
                device[i] = values[i * channels];
        }
        size_t wrong = 0;
        // Mismatches are counted rather than asserted one by one, so a failure reports how many
        // pixels are off instead of printing up to 921600 lines.
        for (size_t i = 0; i < pixels; ++i)
            wrong += device[i] != static_cast<float>(greyOf(&frame[i * 4]));
        EXPECT_EQ(wrong, 0u) << "mode " << mode;
    }
}

TEST_F(FaceDetectorTest, ImageModeNamesItsPlaneFormat)
{
    // The capture has to exist before setVideo, which is the call that logs the format.
    LogCapture log;
    detector(FaceDetector::imageMode).setVideo(videoName, still->pixels.data());
    ASSERT_TRUE(contexts->front()->imageFormats2D().count("CL_R + CL_FLOAT"));
    EXPECT_TRUE(log.containsPart("image format: CL_R + CL_FLOAT"));
    EXPECT_EQ(detector(FaceDetector::imageMode).intensity.image->format().image_channel_data_type,
              static_cast<cl_channel_type>(CL_FLOAT));
}

TEST_F(FaceDetectorTest, RepeatedCallsReplaceTheirObjects)
{
    // Every object a call replaces is released: the runtime destroys it once its own threads are
    // done with it, so none is left behind however often the video and the windows are set.
    for (int mode : {FaceDetector::bufferMode, FaceDetector::imageMode})
    {
        // A first video and window list are set before the loop, so its first turn already has
        // objects to replace.
        FaceDetector& d = detector(mode);
        d.setVideo(videoName, still->pixels.data());
        d.setWindows({40}, {3});
        MemObjectWatch replaced;
        const auto watch = [&](const std::vector<cl_mem>& objects)
        {
            // A fatal assertion leaves only this lambda, not the test; the loop below then goes on
            // with the failure recorded.
            for (cl_mem object : objects)
                ASSERT_TRUE(replaced.watch(object));
        };
        for (int i = 0; i < 3; ++i)
        {
            // Objects are registered before the call that replaces them, as their handles can no
            // longer be relied on afterwards.
            watch(videoObjects(d));
            d.setVideo(videoName, still->pixels.data());
            watch(windowObjects(d));
            // The count per axis is (frame - size) / step in whole numbers: 244 * 132 for size 60
            // and 171 * 91 for size 80, 47769 in all.
            EXPECT_EQ(d.setWindows({60, 80}, {5, 7}),
                      0 + ((1280 - 60) / 5) * ((720 - 60) / 5) + ((1280 - 80) / 7) * ((720 - 80) / 7));
            watch(windowObjects(d));
            EXPECT_EQ(d.setWindows({40}, {3}), 93338);
        }
        EXPECT_TRUE(replaced.waitAllDestroyed(std::chrono::seconds(30)))
            << "mode " << mode << ": " << replaced.destroyed() << " of " << replaced.watched()
            << " destroyed";
        // The last list set was size 40 with step 3, so the host results and the device buffer
        // must have its length, 413 * 226, at four bytes a window.
        EXPECT_EQ(d.windowResults.size(), 93338u);
        EXPECT_EQ(d.resultBuffer->size(), 93338u * 4);
    }
}

TEST_F(FaceDetectorTest, WindowsRunDownEachColumnInsideTheFrame)
{
    FaceDetector& d = detector(FaceDetector::bufferMode);
    d.setVideo(videoName, still->pixels.data());
    ASSERT_EQ(d.setWindows({40}, {3}), 93338);
    // y changes fastest. A window needs its size plus one more step inside the frame: y 675 fits,
    // as 675 + 40 + 3 is 718, while 678 would need 721. A column therefore has 226 windows, and
    // window 226 starts the next one at x 3.
    EXPECT_EQ(d.windows[1].y, 3);
    EXPECT_EQ(d.windows[225].y, 675);
    EXPECT_EQ(d.windows[226].x, 3);
    EXPECT_EQ(d.windows[226].y, 0);

    std::vector<int> sizes;
    std::vector<int> steps;
    for (int s = 40; s < 110; s += 3)
    {
        sizes.push_back(s);
        // The step is cut down to a whole number, not rounded: size 43 gives 3.9 and so 3, and
        // size 109 gives 23.7 and so 23.
        steps.push_back(static_cast<int>(static_cast<float>(s - 40) * 0.3f + 3.0f));
    }
    const int count = d.setWindows(sizes, steps);
    EXPECT_EQ(count, 386552);
    // Counting by stepping through the positions checks the total without relying on the division
    // formula.
    int direct = 0;
    for (size_t k = 0; k < sizes.size(); ++k)
        for (int x = 0; x + sizes[k] + steps[k] <= 1280; x += steps[k])
            for (int y = 0; y + sizes[k] + steps[k] <= 720; y += steps[k])
                ++direct;
    EXPECT_EQ(count, direct);

    // One index runs on through all sizes, so this also fixes the order: sizes as listed, then
    // columns, then rows.
    size_t i = 0;
    for (size_t k = 0; k < sizes.size(); ++k)
    {
        const int s = sizes[k];
        const int e = steps[k];
        for (int x = 0; x + s + e <= 1280; x += e)
            for (int y = 0; y + s + e <= 720; y += e, ++i)
            {
                // Checked before indexing, so a list that is too short ends the test instead of
                // being read past its end.
                ASSERT_LT(i, d.windows.size());
                const ScanWindow& w = d.windows[i];
                ASSERT_TRUE(w.x == x && w.y == y && w.width == s && w.height == s) << "window " << i;
                // x takes the top 12 bits, y the next 12 and the size the low 8. Only one size is
                // packed, which is enough because windows are square.
                ASSERT_EQ(d.packedWindows[i],
                          (std::uint32_t(x) << 20) | (std::uint32_t(y) << 8) | std::uint32_t(s));
            }
    }
    // 3 * 2^20 + 6 * 2^8 + 40 = 3145728 + 1536 + 40.
    EXPECT_EQ(FaceDetector::packWindow({3, 6, 40, 40}), 3147304u);

    std::vector<std::uint32_t> uploaded(d.packedWindows.size());
    CVX_CL_CHECK(d.queue->readBuffer(*d.windowBuffer, uploaded.data()));
    EXPECT_EQ(uploaded, d.packedWindows);
}

TEST_F(FaceDetectorTest, WindowListEdges)
{
    FaceDetector& d = detector(FaceDetector::bufferMode);
    d.setVideo(videoName, still->pixels.data());
    // Larger than the frame, a step below 1: no windows, and the other entries still count.
    EXPECT_EQ(d.setWindows({721, 40, 50}, {3, 0, -2}), 0);
    // Size 720 leaves no room below it even for a step of 1, so it adds nothing; size 100 adds 23
    // * 12 = 276.
    EXPECT_EQ(d.setWindows({720, 100}, {1, 50}), ((1280 - 100) / 50) * ((720 - 100) / 50));
    EXPECT_EQ(d.setWindows({}, {}), 0);

    struct Refused
    {
        std::vector<int> sizes;
        std::vector<int> steps;
        std::string text;
    };
    // 256 needs a ninth bit, which would spill into y.
    const std::vector<Refused> refused = {
        {{256}, {4}, "Scan window size 256 does not fit a packed window word (below 256)"},
        {{300}, {50}, "Scan window size 300 does not fit a packed window word (below 256)"},
    };
    for (const Refused& r : refused)
    {
        try
        {
            d.setWindows(r.sizes, r.steps);
            ADD_FAILURE() << r.text;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::string(e.what()), r.text);
        }
    }
    // A size of 255 still packs.
    EXPECT_EQ(d.setWindows({255}, {100}), ((1280 - 255) / 100) * ((720 - 255) / 100));

    // Corners reaching x 4096 do not fit the word's 12 bits; a frame that wide shows it.
    d.width = 4200;
    // Only the width field is changed. With size 40 and step 8 the last corner is at x 4152, as
    // 4152 + 48 is 4200, beyond the 4095 that 12 bits hold.
    try
    {
        d.setWindows({40}, {8});
        ADD_FAILURE() << "a window at x 4152 was packed";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()),
                  "Scan windows of size 40 reach beyond the packed coordinates (below 4096)");
    }
    // Here the last corner is 584 * 7 = 4088, which still fits, so a wide frame is accepted as
    // long as its corners pack.
    d.width = 4136;
    EXPECT_EQ(d.setWindows({40}, {7}), ((4136 - 40) / 7) * ((720 - 40) / 7));
    EXPECT_EQ(d.windows.back().x, 4088);
    // The detector outlives this test, so the real width goes back. Its window list still belongs
    // to the wide frame until setWindows is called again.
    d.width = 1280;
}

TEST_F(FaceDetectorTest, CascadeBuffersHoldEveryTree)
{
    FaceDetector& d = detector(FaceDetector::bufferMode);
    const std::vector<HaarTree>& trees = d.cascade.trees();
    const size_t n = trees.size();
    ASSERT_EQ(n, 2135u);
    // Four floats a tree: threshold, left value, right value and number of rectangles.
    std::vector<float> tree(n * 4);
    CVX_CL_CHECK(d.queue->readBuffer(*d.treeBuffer, tree.data()));
    const cvx::cl::Buffer* rects[3] = {d.rect0Buffer.get(), d.rect1Buffer.get(), d.rect2Buffer.get()};
    const cvx::cl::Buffer* weights[3] = {d.rect0WeightBuffer.get(), d.rect1WeightBuffer.get(),
                                         d.rect2WeightBuffer.get()};
    size_t twoRectTrees = 0;
    for (int k = 0; k < 3; ++k)
    {
        // A rectangle is four bytes: x, y, width, height. Its weight is in a separate float buffer
        // at the same tree index.
        std::vector<std::uint8_t> r(n * 4);
        std::vector<float> w(n);
        CVX_CL_CHECK(d.queue->readBuffer(*rects[k], r.data()));
        CVX_CL_CHECK(d.queue->readBuffer(*weights[k], w.data()));
        for (size_t i = 0; i < n; ++i)
        {
            const HaarRect& h = trees[i].rects[k];
            ASSERT_EQ(r[i * 4], h.x);
            ASSERT_EQ(r[i * 4 + 1], h.y);
            ASSERT_EQ(r[i * 4 + 2], h.width);
            ASSERT_EQ(r[i * 4 + 3], h.height);
            ASSERT_EQ(w[i], h.weight);
            // A tree with two rectangles still has an entry in the third buffers. Its weight must
            // be 0, so that adding it changes nothing.
            if (k == 2 && trees[i].rectCount == 2)
            {
                ++twoRectTrees;
                EXPECT_EQ(w[i], 0.0f);
                EXPECT_EQ(tree[i * 4 + 3], 2.0f);
            }
        }
    }
    // Makes sure the check for two-rectangle trees was reached at all.
    EXPECT_GT(twoRectTrees, 0u);
    for (size_t i = 0; i < n; ++i)
    {
        ASSERT_EQ(tree[i * 4], trees[i].threshold);
        ASSERT_EQ(tree[i * 4 + 1], trees[i].leftValue);
        ASSERT_EQ(tree[i * 4 + 2], trees[i].rightValue);
        ASSERT_EQ(tree[i * 4 + 3], static_cast<float>(trees[i].rectCount));
    }
}

TEST(FaceDetectorCascade, BrokenCascadeFailsConstruction)
{
    // The text gives the cascade a size but no stages. The constructor itself must throw, so no
    // half-built detector is left.
    EXPECT_THROW(FaceDetector("<opencv_storage><cascade><size>20 20</size></cascade></opencv_storage>", 0),
                 std::runtime_error);
}

} // namespace

namespace
{

using namespace facetest;
TEST_F(FaceDetectorTest, IntegralImagesMatchTheHost)
{
    const size_t w = 1280;
    const size_t h = 720;
    for (int mode : {FaceDetector::bufferMode, FaceDetector::imageMode})
    {
        FaceDetector& d = detector(mode);
        d.setVideo(videoName, still->pixels.data());
        d.setWindows({40}, {3});
        d.decodeFrame(9.0f);
        EXPECT_EQ(d.detect(), CL_SUCCESS);
        const std::vector<std::uint8_t> frame = readFrame(d);
        // The host sums start from the frame as the device converted it, so the one-step colour
        // tolerance does not enter here.
        std::vector<std::uint32_t> sum, squares;
        hostIntegrals(frame, w, h, sum, squares);
        if (mode == FaceDetector::bufferMode)
        {
            // Entries are 32-bit and wrap: 921600 pixels of 255 would have squares adding up to
            // about 6e10. Unsigned wrapping is well defined, so exact equality can still be asked
            // for.
            std::vector<std::uint32_t> deviceSum(w * h), deviceSquares(w * h);
            CVX_CL_CHECK(d.queue->readBuffer(*d.integralSum.buffer, deviceSum.data()));
            CVX_CL_CHECK(d.queue->readBuffer(*d.integralSquares.buffer, deviceSquares.data()));
            EXPECT_TRUE(deviceSum == sum);
            EXPECT_TRUE(deviceSquares == squares);
        }
        else
        {
            const size_t channels = d.integralSum.image->format().image_channel_order == CL_R ? 1 : 4;
            std::vector<float> deviceSum(w * h * channels), deviceSquares(w * h * channels);
            CVX_CL_CHECK(d.queue->readImage(*d.integralSum.image, deviceSum.data()));
            CVX_CL_CHECK(d.queue->readImage(*d.integralSquares.image, deviceSquares.data()));
            // Float sums of intensity less mid-grey: each within the rounding of its additions, at
            // most one unit in the last place per term of the magnitudes summed, of the true sum.
            std::vector<double> trueSum(w), trueSquares(w), magnitude(w);
            size_t outside = 0;
            for (size_t y = 0; y < h; ++y)
            {
                double row = 0.0, rowSquares = 0.0, rowMagnitude = 0.0;
                for (size_t x = 0; x < w; ++x)
                {
                    // The same offset as in the image planes; values now have both signs, which
                    // keeps the float sums small.
                    const double v = greyOf(&frame[(y * w + x) * 4]) - 128.0;
                    row += v;
                    rowSquares += v * v;
                    rowMagnitude += std::abs(v);
                    // Adding the row's running sum to the column's total gives the sum over all
                    // pixels above and to the left, this one included. For rows 1 2 and 3 4 the
                    // totals are 1 3, then 4 10.
                    trueSum[x] += row;
                    trueSquares[x] += rowSquares;
                    magnitude[x] += rowMagnitude;
                    const size_t i = y * w + x;
                    // x + 1 additions along the row and y + 1 down the column, each off by at most
                    // 2^-24 of its size. At the last pixel that is 2000 * 2^-24, about 0.00012.
                    const double terms = static_cast<double>(x + y + 2) * 0x1p-24;
                    // The bound scales with the summed magnitudes, because positive and negative
                    // values can cancel to a sum near zero while their rounding errors remain. The
                    // 1e-3 keeps the bound above zero where the magnitudes are tiny.
                    outside += std::abs(deviceSum[i * channels] - trueSum[x]) > terms * magnitude[x] + 1e-3;
                    // Squares are never negative, so their sum is its own magnitude.
                    outside += std::abs(deviceSquares[i * channels] - trueSquares[x]) >
                               terms * trueSquares[x] + 1e-3;
                }
            }
            EXPECT_EQ(outside, 0u);
        }
    }
}

TEST_F(FaceDetectorTest, BufferCascadeEqualsTheHostOnEveryWindow)
{
    FaceDetector& d = detector(FaceDetector::bufferMode);
    d.setVideo(videoName, still->pixels.data());
    const int count = d.setWindows(sizesOfTheRun(), stepsOfTheRun());
    d.decodeFrame(0.0f);
    EXPECT_EQ(d.detect(), CL_SUCCESS);
    std::vector<int> results(static_cast<size_t>(count));
    CVX_CL_CHECK(d.queue->readBuffer(*d.resultBuffer, results.data()));
    std::vector<std::uint32_t> sum(1280 * 720), squares(1280 * 720);
    CVX_CL_CHECK(d.queue->readBuffer(*d.integralSum.buffer, sum.data()));
    CVX_CL_CHECK(d.queue->readBuffer(*d.integralSquares.buffer, squares.data()));
    // The host cascade works on the integrals read from the device, so a difference here points to
    // the cascade kernel and not to the sums before it.
    const HostCascade<std::uint32_t> host(d.cascade, sum, squares, 1280);
    size_t differing = 0;
    // Counted because a host and a device that both rejected everything would also agree.
    size_t passing = 0;
    for (size_t i = 0; i < d.windows.size(); ++i)
    {
        const bool expected = host.passes(d.windows[i]);
        passing += expected;
        differing += expected != (results[i] != 0);
    }
    EXPECT_EQ(differing, 0u);
    // Frame 0 shows three faces: some windows around them pass every stage.
    EXPECT_GT(passing, 3u);
}

} // namespace

namespace
{

TEST_F(FaceDetectorTest, ReadBackOutlinesGroupsOnTheFrame)
{
    for (int mode : {FaceDetector::bufferMode, FaceDetector::imageMode})
    {
        FaceDetector& d = detector(mode);
        d.setVideo(videoName, still->pixels.data());
        d.setWindows(sizesOfTheRun(), stepsOfTheRun());
        d.decodeFrame(0.0f);
        d.detect();
        const int positives = d.readBack();
        // The return value counts single windows that passed, not the groups drawn from them.
        EXPECT_EQ(positives, static_cast<int>(std::count_if(d.windowResults.begin(), d.windowResults.end(),
                                                            [](int r) { return r != 0; })));
        // The frame on the device stays without outlines; they are drawn only into outputPixels,
        // which makes this comparison possible.
        const std::vector<std::uint8_t> frame = readFrame(d);
        size_t outline = 0;
        for (size_t i = 0; i < frame.size(); i += 4)
        {
            const bool drawn = d.outputPixels[i] == 255 && d.outputPixels[i + 1] == 255 &&
                               d.outputPixels[i + 2] == 255 && d.outputPixels[i + 3] == 255;
            // A pixel is either unchanged or turned white. One that was white already counts as
            // unchanged, and any other change ends the test.
            if (drawn && !std::equal(frame.begin() + i, frame.begin() + i + 4, d.outputPixels.begin() + i))
                ++outline;
            else
                ASSERT_TRUE(std::equal(frame.begin() + i, frame.begin() + i + 4, d.outputPixels.begin() + i));
        }
        // Frame 0 shows three faces, each found by several windows.
        EXPECT_GT(positives, 3) << "mode " << mode;
        // Three faces, four sides each, at least 40 pixels a side, the smallest window size: 480
        // pixels.
        EXPECT_GT(outline, 3u * 4 * 40) << "mode " << mode;
    }
}

} // namespace
