#include "cvx/cl/Buffer.h"
#include "cvx/media/DataPaths.h"
#include "cvx/media/Image.h"
#include "cvx/media/PNG.h"
#include "tests/cl_morlund/test/ClEnvironmentFixture.h"
#include "tests/cl_morlund/test/ScriptFixture.h"

#include <filesystem>
#include <random>

namespace
{

class ImageAttributeTest : public MorlundEnvironmentTest
{
protected:
    void SetUp() override
    {
        MorlundEnvironmentTest::SetUp();
        folder_ = std::filesystem::temp_directory_path() /
                  ("morlund_pictures_" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(folder_);
        cvx::DataPaths::instance().readPath = folder_.string() + "/";
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder_);
        MorlundEnvironmentTest::TearDown();
    }

    static cvx::Image picture(unsigned int width, unsigned int height, int format, unsigned char seed)
    {
        cvx::Image image(width, height, format);
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = static_cast<unsigned char>(seed + i);
        return image;
    }
    void save(const std::string& name, const cvx::Image& image)
    {
        cvx::PNG::save(image, (folder_ / name).string(), false);
    }

    std::vector<unsigned char> readBack(ImageAttribute& attribute)
    {
        cvx::cl::Image2D* image = attribute.image();
        std::vector<unsigned char> pixels(image->width() * image->height() * 4);
        queue0().record<OClReadImage2D>(image, pixels.data(), false);
        queue0().flush();
        queue0().finish();
        queue0().clear();
        return pixels;
    }

    std::filesystem::path folder_;
};

TEST_F(ImageAttributeTest, PixelsCreateTheImageThenGoThroughQueueZero)
{
    ImageAttribute attribute(3, 2);
    const cvx::Image first = picture(3, 2, cvx::Image::RGBA, 1);
    attribute.setPixels(first, "first.png");
    EXPECT_EQ(queue0().items.size(), 1u) << "an existing image is written through the queue";
    EXPECT_EQ(readBack(attribute), first.pixels);

    cvx::Image second = picture(3, 2, cvx::Image::RGBA, 50);
    attribute.setPixels(second, "second.png");
    second.pixels.assign(second.pixels.size(), 0); // the write took its own copy
    EXPECT_EQ(readBack(attribute), picture(3, 2, cvx::Image::RGBA, 50).pixels);
}

TEST_F(ImageAttributeTest, ScriptLoadsPicturesAndRefusesMismatches)
{
    save("rgba.png", picture(5, 3, cvx::Image::RGBA, 7));
    save("rgb.png", picture(5, 3, cvx::Image::RGB, 7));
    save("small.png", picture(4, 3, cvx::Image::RGBA, 7));
    ScriptFixture script;
    script.run("#setVariable $img #createAttribute \"imageAttribute\" 5 3 "
               "#setAttributeValue $img \"rgba.png\" "
               "#setAttributeValue $img 5");
    EXPECT_EQ(script.printed, "");
    auto* attribute = script.object<ImageAttribute>("img");
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(readBack(*attribute), picture(5, 3, cvx::Image::RGBA, 7).pixels);

    const std::pair<const char*, const char*> refused[] = {
        {"rgb.png", "parse error picture rgb.png is not 8-bit RGBA\n"},
        {"small.png", "parse error picture small.png is 4x3, the image attribute 5x3\n"},
        {"missing.png", nullptr},
    };
    for (const auto& [name, printed] : refused)
    {
        script.run(std::string("#setAttributeValue $img \"") + name + "\" 1");
        if (printed)
            EXPECT_EQ(script.printed, printed);
        else
            EXPECT_EQ(script.printed.rfind("parse error File not found: ", 0), 0u) << script.printed;
        EXPECT_TRUE(queue0().items.empty()) << name;
    }
    // Only the missing file is kept as the session's data error.
    EXPECT_EQ(script.session->dataFileError.rfind("File not found: ", 0), 0u)
        << script.session->dataFileError;
    EXPECT_NE(script.session->dataFileError.find("(picture missing.png)"), std::string::npos);
}

} // namespace
