/*
 * Creates real contexts and checks which backend supplied them, that they answer queries, and that
 * they can be made repeatedly. The renderer is expected to be llvmpipe, Mesa's software
 * rasteriser.
 */
#include "platform/glprobe/HiddenContext.h"

#include <GL/gl.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace
{

std::string rendererOf(const glprobe::HiddenContext& context)
{
    const char* renderer = context.getString(GL_RENDERER);
    // A std::string must not be built from null, so a missing name becomes an empty one and the
    // search for llvmpipe fails normally.
    return renderer ? renderer : "";
}

TEST(HiddenContext, EglNeedsNoDisplay)
{
    const auto context = glprobe::HiddenContext::create("");
    ASSERT_TRUE(context);
    EXPECT_EQ(context->backend(), glprobe::HiddenContext::Backend::Egl);
    EXPECT_NE(rendererOf(*context).find("llvmpipe"), std::string::npos);
    // This query writes two integers. Starting from -1 shows that both were really written.
    GLint size[2] = {-1, -1};
    context->getIntegers(GL_MAX_VIEWPORT_DIMS, size);
    EXPECT_GT(size[0], 0);
    EXPECT_GT(size[1], 0);
}

TEST(HiddenContext, ContextsComeAndGo)
{
    for (int i = 0; i < 3; ++i)
    {
        // Each context is destroyed at the end of its turn, before the next is created.
        const auto context = glprobe::HiddenContext::create("");
        ASSERT_TRUE(context);
        EXPECT_NE(context->getString(GL_VERSION), nullptr);
    }
}

// With no EGL driver to be found, the context comes from GLX on the display; without a
// display there is none. A child process, since EGL reads its driver list once.
TEST(HiddenContextDeathTest, GlxStandsInWithoutEgl)
{
    // This style runs the test again in a freshly started process, so EGL has not read its driver
    // list before setenv changes it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display);
    const std::string displayName = display;
    EXPECT_EXIT(
        {
            setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json", 1);
            const auto glx = glprobe::HiddenContext::create(displayName);
            const bool fellBack = glx && glx->backend() == glprobe::HiddenContext::Backend::Glx &&
                                  rendererOf(*glx).find("llvmpipe") != std::string::npos;
            const bool noneWithoutDisplay = !glprobe::HiddenContext::create("");
            std::exit(fellBack && noneWithoutDisplay ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
