#include "sysinfo/OpenGLInfo.h"

#include "sysinfo/CollectorSettings.h"

#include <gtest/gtest.h>

namespace
{

// Mesa's software renderer, through a context of the collector's own without any display.
TEST(OpenGLInfo, SoftwareRendererStringsAndLimits)
{
    sysinfo::setCollectorSettings({"/", ""});
    sysinfo::Store store;
    sysinfo::collectOpenGL(store);

    EXPECT_EQ(store.getString("api/gl/name"), "OpenGL");
    const std::string renderer = store.getString("api/gl/features/GL_RENDERER");
    EXPECT_NE(renderer.find("llvmpipe"), std::string::npos) << renderer;
    EXPECT_EQ(store.getString("api/3d/major"), renderer);
    const std::string version = store.getString("api/gl/features/GL_VERSION");
    EXPECT_NE(version.find("Mesa"), std::string::npos) << version;
    EXPECT_EQ(store.getString("api/3d/minor"), version);
    // Mesa's version text does not name OpenGL, so the key says it.
    EXPECT_EQ(store.getString("api/gl/version"), "OpenGL - " + version);
    EXPECT_NE(store.getString("api/gl/features/GL_EXTENSIONS").find("GL_ARB_"), std::string::npos);

    // The probe's pixel format: 8 bits per channel and 8 stencil bits.
    for (const char* bits :
         {"GL_RED_BITS", "GL_GREEN_BITS", "GL_BLUE_BITS", "GL_ALPHA_BITS", "GL_STENCIL_BITS"})
        EXPECT_EQ(store.getInt(std::string("api/gl/features/") + bits), 8) << bits;
    EXPECT_GE(store.getInt("api/gl/features/GL_MAX_TEXTURE_SIZE"), 2048);
    EXPECT_GE(store.getInt("api/gl/features/GL_MAX_VIEWPORT_HEIGHT"), 2048);
    EXPECT_LE(store.getInt("api/gl/features/GL_ALIASED_LINE_WIDTH_MIN"),
              store.getInt("api/gl/features/GL_ALIASED_LINE_WIDTH_MAX"));
    EXPECT_EQ(store.find("api/gl/features/GL_MAX_VERTEX_ATTRIBS")->type(), "int");
    EXPECT_FALSE(store.has("api/gl/features/GL_DEPTH_BITS"));

    size_t limits = 0;
    for (auto range = store.keysWithPrefix("api/gl/features/"); !range.atEnd(); range.next())
        ++limits;
    EXPECT_EQ(limits, 26u);
}

} // namespace
