/*
 * Gives filter tests a shared OpenCL environment with built programs, and the helpers to move
 * pictures through it. SetUpTestSuite opens the environment and builds the programs before a
 * suite's first test. A test then turns pictures into attributes with attributeOf, records its
 * work on queue 0, reads the result back with pictureOf and measures it with largestDifference.
 * The environment and its run sit in function-local statics, so they are shared by the tests of a
 * suite and usable only between its set-up and tear-down.
 */
#pragma once

// The filters' programs built once per test program from the authored data folder (the Gaussian
// node's tests build only theirs), on the first OpenCL configuration, with queue 0 and the
// profiling queue 1; pictures in and out of image attributes.

#include "cvx/cl/Buffer.h"
#include "cvx/media/Image.h"
#include "tests/cl_morlund/GaussFilterNode.h"
#include "tests/cl_morlund/ImageFilterNodes.h"
#include "tests/cl_morlund/TransformNode.h"
#include "tests/cl_morlund/VideoNode.h"
#include "tests/cl_morlund/test/ClEnvironmentFixture.h"

#include <cstdint>
#include <random>

class MorlundFilterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        createEnvironment();
        // A failed ASSERT returns only from createEnvironment, so without this check the lines
        // below would dereference an empty environment pointer.
        if (HasFatalFailure())
            return;
        const ProgramSetting setting = sources();
        TransformNode::buildProgram(setting);
        MixNode::buildProgram(setting);
        MaskNode::buildProgram(setting);
        buildInvertColorProgram(setting);
        ConvertColorNode::buildProgram(setting);
        TargetMatchingNode::buildProgram(setting);
        MosaicNode::buildProgram(setting);
        VideoNode::buildProgram(setting);
    }
    static void TearDownTestSuite()
    {
        // The environment goes first, while the context still points at its run. The contexts are
        // checked for being empty because this also runs after a failed set-up.
        suiteEnvironment().reset();
        if (!sharedContexts().empty())
            sharedContexts().front()->run = nullptr;
    }

    // Kept apart from SetUpTestSuite as a void function that ASSERT can leave early. The run is
    // set before the environment is constructed, and the order of the addQueue calls decides the
    // queue numbers.
    static void createEnvironment()
    {
        ASSERT_FALSE(sharedContexts().empty()) << "no OpenCL configuration";
        cvx::cl::Context& context = *sharedContexts().front();
        context.run = &filterRun();
        suiteEnvironment() = std::make_unique<OClEnvironment>(context);
        environment().addQueue(false);
        environment().addQueue(true);
    }

    // The run of the suite's environment: the authored data folder, no cancel.
    static QXE::RunContext& filterRun()
    {
        static QXE::RunContext run(std::string(CORVANE_DATA_SOURCE_DIR) + "/sync/data/cvx/", "", nullptr);
        return run;
    }

    // Returns the owning pointer by reference, so that set-up can fill it and tear-down can empty
    // it.
    static std::unique_ptr<OClEnvironment>& suiteEnvironment()
    {
        static std::unique_ptr<OClEnvironment> environment;
        return environment;
    }
    static OClEnvironment& environment() { return *suiteEnvironment(); }

    // The authored kernels. The 55 Gaussian programs are built only by the tests that need them.
    static ProgramSetting sources() { return {environment(), false}; }

    static OClQueue& queue(int index) { return *environment().queue(index); }

    // Runs everything recorded on queue 0.
    static void run()
    {
        queue(0).flush();
        // The wait must succeed before the recorded commands are cleared. A failure returns only
        // from run, and the caller carries on with the test marked as failed.
        ASSERT_TRUE(queue(0).drain());
        queue(0).clear();
        ASSERT_EQ(queue(0).flushError, "");
    }

    // The same seed gives the same bytes on each run, because the standard fixes the sequence of
    // mt19937. Alpha is random too.
    static cvx::Image randomPicture(unsigned int width, unsigned int height, unsigned int seed)
    {
        cvx::Image image(width, height, cvx::Image::RGBA);
        std::mt19937 random(seed);
        for (auto& byte : image.pixels)
            byte = static_cast<std::uint8_t>(random() & 0xff);
        return image;
    }

    static std::unique_ptr<ImageAttribute> attributeOf(const cvx::Image& picture)
    {
        return std::make_unique<ImageAttribute>(environment(), static_cast<int>(picture.width),
                                                static_cast<int>(picture.height), picture.pixels.data());
    }

    static cvx::Image pictureOf(ImageAttribute& attribute)
    {
        cvx::cl::Image2D* image = attribute.image();
        cvx::Image picture(static_cast<unsigned int>(image->width()),
                           static_cast<unsigned int>(image->height()), cvx::Image::RGBA);
        // The read goes behind whatever is already recorded on queue 0, so run executes that work
        // first. The pixel buffer has to stay alive until the queue has drained, hence run before
        // the return.
        queue(0).record<OClReadImage2D>(image, picture.pixels.data(), false);
        run();
        return picture;
    }

    // The largest difference of one channel between the two pictures, over the pixels not skipped.
    template <typename Skip = bool (*)(unsigned int, unsigned int)>
    static int largestDifference(
        const cvx::Image& a, const cvx::Image& b,
        Skip skip = [](unsigned int, unsigned int) { return false; })
    {
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        int largest = 0;
        for (unsigned int y = 0; y < a.height && y < b.height; ++y)
            for (unsigned int x = 0; x < a.width && x < b.width; ++x)
            {
                if (skip(x, y))
                    continue;
                for (int c = 0; c < 4; ++c)
                {
                    // With a width of 4, channel 3 of pixel x 1, y 2 lies at 4 * (2 * 4 + 1) + 3 =
                    // 39. Alpha is compared like the colours.
                    const size_t at = 4 * (static_cast<size_t>(y) * a.width + x) + c;
                    largest = std::max(largest, std::abs(int(a.pixels[at]) - int(b.pixels[at])));
                }
            }
        return largest;
    }

public:
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    // Clamping comes before the cast, so -3 becomes 0 and 300 becomes 255 instead of leaving the
    // byte's range.
    static std::uint8_t roundSaturated(float value)
    {
        const float rounded = std::nearbyint(value);
        return static_cast<std::uint8_t>(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
    }
};
