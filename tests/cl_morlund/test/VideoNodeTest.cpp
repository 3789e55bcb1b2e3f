/*
 * Plays a generated clip through a video node and checks the node's output against the same YUV to
 * RGBA conversion done on the CPU. The fixture writes the clip to a temporary folder and pairs it
 * with a second run and environment on the suite's OpenCL context. For each time, the node records
 * its work on that environment's queue, the test runs the queue, and a second decoder on the same
 * file supplies the expected frame. The timer log is read back once the node is gone.
 */
#include "cvx/media/VideoFile.h"
#include "cvx/media/VideoPlanes.h"
#include "tests/cl_morlund/test/FilterFixture.h"
#include "tests/support/TheoraEncoder.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

// A short generated clip in a data folder of its own, read for a run of its own with a work
// environment of its own on the suite's context (the kernels are the suite's); the folder is the
// run's write folder too, where the node leaves "timers.txt".
class VideoNodeTest : public MorlundFilterTest
{
protected:
    static constexpr int width = 48;
    static constexpr int height = 32;

    void SetUp() override
    {
        // The random suffix gives each test a folder of its own, which matters because TearDown()
        // deletes the whole folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("morlund_video_" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(folder_ / "media/desktop/videoProc");
        // The temporary stream is destroyed at the end of this statement, so the clip is flushed
        // and closed before a reader opens it.
        std::ofstream(folder_ / "media/desktop/videoProc/clip.ogv", std::ios::binary)
            << theoraenc::patternClip(width, height, 10);
        run_ = std::make_unique<QXE::RunContext>(folder_.string(), folder_.string(), nullptr);
        cvx::cl::Context& context = environment().context();
        // An environment takes its run from the context while it is being constructed, so the
        // context points at the clip's run just for that call and then goes back to the suite's
        // run.
        context.run = run_.get();
        videoEnvironment_ = std::make_unique<OClEnvironment>(context);
        context.run = &filterRun();
        // videoQueue() dereferences queue 0, which exists only from here on.
        videoEnvironment_->addQueue(false);
    }
    void TearDown() override
    {
        // The environment refers to the run, so it goes first; the folder goes last, when neither
        // is left to use it.
        videoEnvironment_.reset();
        run_.reset();
        std::filesystem::remove_all(folder_);
    }

    std::string timers() const
    {
        std::ifstream in(folder_ / "timers.txt");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    OClQueue& videoQueue() { return *videoEnvironment_->queue(0); }
    // An ASSERT here leaves only this helper, not the calling test. The error text survives
    // clear(), so it can still be checked afterwards.
    void runVideo()
    {
        videoQueue().flush();
        ASSERT_TRUE(videoQueue().drain());
        videoQueue().clear();
        ASSERT_EQ(videoQueue().flushError, "");
    }

    std::filesystem::path folder_;
    // The run that reads the folder, and the environment that serves it.
    std::unique_ptr<QXE::RunContext> run_;
    std::unique_ptr<OClEnvironment> videoEnvironment_;
};

// BT.601 studio range, as the kernel converts.
cvx::Image reference(cvx::VideoFile& video)
{
    unsigned char *y, *u, *v;
    int ys, us, vs, halfWidth, halfHeight;
    EXPECT_TRUE(video.frame(&y, &u, &v, &ys, &us, &vs, &halfWidth, &halfHeight));
    cvx::Image image(static_cast<unsigned int>(video.width), static_cast<unsigned int>(video.height),
                     cvx::Image::RGBA);
    for (int row = 0; row < video.height; ++row)
        for (int x = 0; x < video.width; ++x)
        {
            // Luma 16 gives 0 and 235 gives 254.916, while 255 gives 278.196, which is why the
            // sums need saturating.
            const float luma = 1.164f * (float(y[static_cast<ptrdiff_t>(row) * ys + x]) - 16.0f);
            // Each 2 x 2 block of pixels shares one chroma sample: the pixel at x 5, row 3 reads
            // column 2 of chroma row 1.
            const float cu = float(u[static_cast<ptrdiff_t>(row / 2) * us + x / 2]) - 128.0f;
            const float cv = float(v[static_cast<ptrdiff_t>(row / 2) * vs + x / 2]) - 128.0f;
            std::uint8_t* p = &image.pixels[4 * (static_cast<size_t>(row) * video.width + x)];
            p[0] = MorlundFilterTest::roundSaturated(luma + 1.596f * cv);
            p[1] = MorlundFilterTest::roundSaturated(luma - 0.392f * cu - 0.813f * cv);
            p[2] = MorlundFilterTest::roundSaturated(luma + 2.017f * cu);
            p[3] = 255;
        }
    return image;
}

TEST_F(VideoNodeTest, FramesBecomeRgbaTopDownAndHostTimeIsLogged)
{
    {
        // The inner block ends the node's life before timers() reads the file.
        VideoNode node(*videoEnvironment_, "clip.ogv");
        ASSERT_EQ(node.reader->width, width);
        ImageAttribute output(environment(), width, height);
        ValueAttribute<float> time;
        ValueAttribute<int> queueIndex;
        node.setAttribute(0, &output);
        node.setAttribute(1, &time);
        node.setAttribute(2, &queueIndex);

        // The timer entry must exist before any frame is shown, since at() throws on a missing
        // key.
        time.value = -0.5f;
        node.process();
        EXPECT_TRUE(videoQueue().items.empty());
        EXPECT_EQ(node.timerLog.entries.at("clip.ogv").samples.size(), 0u)
            << "a negative time adds no sample";

        cvx::VideoFile check(*run_, run_->readFolder().below(VideoNode::mediaFolder), "clip.ogv", {});
        for (const float t : {0.0f, 0.2f, 0.36f})
        {
            time.value = t;
            node.process();
            // runVideo() clears the queue after each frame, so the count is per frame; the kernel
            // launch comes last, at index 3.
            ASSERT_EQ(videoQueue().items.size(), 4u);
            auto* launch = dynamic_cast<OClKernel*>(videoQueue().items[3].get());
            EXPECT_EQ(launch->global.sizes[0], static_cast<size_t>(width));
            EXPECT_EQ(launch->global.sizes[1], static_cast<size_t>(height));
            runVideo();
            check.decodeAt(t, false);
            // One step per channel is allowed for float rounding that differs between device and
            // CPU.
            EXPECT_LE(largestDifference(pictureOf(output), reference(check)), 1) << "time " << t;
        }
        // The buffers keep the sizes of the first frame: H * stride of the top-down planes, and half
        // of that for chroma.
        cvx::TopDownPlanes topDown;
        cvx::VideoPlanes planes;
        ASSERT_TRUE(topDown.take(check, planes));
        EXPECT_EQ(node.yBuffer->size(), static_cast<size_t>(height * planes.yStride));
        EXPECT_EQ(node.uBuffer->size(), static_cast<size_t>(height * planes.uStride / 2));
        EXPECT_EQ(node.vBuffer->size(), static_cast<size_t>(height * planes.vStride / 2));
    }
    const std::string line = timers();
    std::istringstream words(line);
    std::string name;
    int increments = 0;
    long value = 0;
    words >> name;
    // Extraction fails at the end of the text, which ends the loop; the three times from 0 up each
    // left one number.
    while (words >> value)
        ++increments;
    EXPECT_EQ(name, "clip.ogv");
    EXPECT_EQ(increments, 3);
    EXPECT_EQ(line.back(), '\n');
}

} // namespace
