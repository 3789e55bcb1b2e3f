#include "cvx/cl/Buffer.h"
#include "cvx/media/Image.h"
#include "cvx/media/PNG.h"
#include "tests/cl_morlund/test/ClEnvironmentFixture.h"
#include "tests/cl_morlund/test/ScriptFixture.h"
#include "tests/support/PngBytes.h"
#include "zu/testing/Scratch.h"

#include <filesystem>
#include <random>

namespace
{

// The pictures lie in the run's folder.
class ImageAttributeTest : public MorlundEnvironmentTest
{
protected:
    // The run, which reads its pictures from the test's folder.
    QXE::RunContext* pictures() { return &run; }

    static cvx::Image picture(unsigned int width, unsigned int height, int format, unsigned char seed)
    {
        cvx::Image image(width, height, format);
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = static_cast<unsigned char>(seed + i);
        return image;
    }
    void save(const std::string& name, const cvx::Image& image)
    {
        cvx::PNG::save(image, (folder / name).string(), false);
    }

    std::vector<unsigned char> readBack(ImageAttribute& attribute)
    {
        cvx::cl::Image2D* image = attribute.image();
        std::vector<unsigned char> pixels(image->width() * image->height() * 4);
        queue0().record<OClReadImage2D>(image, pixels.data(), false);
        queue0().flush();
        EXPECT_TRUE(queue0().drain());
        queue0().clear();
        return pixels;
    }
};

TEST_F(ImageAttributeTest, PixelsCreateTheImageThenGoThroughQueueZero)
{
    ImageAttribute attribute(environment(), 3, 2);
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
    ScriptFixture script(environment());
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

// Pictures are read below the data folder only: a name that climbs out, an absolute name or a link
// out of the folder is refused naming the path, before anything is opened.
TEST_F(ImageAttributeTest, PicturePathsOutsideTheDataFolderAreRefused)
{
    save("rgba.png", picture(2, 2, cvx::Image::RGBA, 7));
    std::filesystem::create_directories(folder / "sub");
    std::filesystem::create_symlink("/etc/passwd", folder / "passwd.png");
    std::filesystem::create_symlink("/dev/zero", folder / "zero.png");
    std::filesystem::create_symlink(folder / "rgba.png", folder / "sub" / "inside.png");
    const std::pair<std::string, const char*> refused[] = {
        {"../../../../../../../../etc/passwd", "a \"..\" step leads outside the data folder"},
        {"sub/../../x.png", "a \"..\" step leads outside the data folder"},
        {"/dev/zero", "an absolute path leads outside the data folder"},
        {"/etc/passwd", "an absolute path leads outside the data folder"},
        {"passwd.png", "a link leads outside the data folder"},
        {"zero.png", "a link leads outside the data folder"},
        {"sub", "not a regular file"},
    };
    ScriptFixture script(environment());
    for (const auto& [name, reason] : refused)
    {
        script.session->dataFileError.clear();
        script.run("#setVariable $img #createAttribute \"imageAttribute\" 2 2 #setAttributeValue $img \"" +
                   name + "\"");
        const std::string text = "picture path '" + name + "' refused: " + reason;
        EXPECT_EQ(script.printed, "parse error " + text + "\n") << name;
        EXPECT_EQ(script.session->dataFileError, text) << name;
    }
    // A link that stays inside the folder is a picture like any other.
    script.run("#setVariable $img #createAttribute \"imageAttribute\" 2 2 #setAttributeValue $img "
               "\"sub/inside.png\"");
    EXPECT_EQ(script.printed, "");
    EXPECT_EQ(readBack(*script.object<ImageAttribute>("img")), picture(2, 2, cvx::Image::RGBA, 7).pixels);
}

// Image bytes count against the run's bound until their attribute is gone; one past it stops the
// script before anything is allocated.
TEST_F(ImageAttributeTest, ImagesPastTheRunsMemoryBoundStopTheScript)
{
    const unsigned long long machineLimit = environment().budget().limit;
    EXPECT_LE(machineLimit, QXE::MemoryBudget::ceiling);
    EXPECT_GT(machineLimit, 0u);
    environment().budget().limit = 10 * 64 * 64 * 4 + 100;
    {
        ScriptFixture script(environment());
        script.run("#setVariable $k 50 #setVariable $more { #setVariable $img #createAttribute "
                   "\"imageAttribute\" 64 64 "
                   "#setVariable $k #compare $k - 1 #if #compare $k > 0 $more { } } #call $more");
        EXPECT_EQ(script.session->lastEnd, QXE::RunEnd::LimitReached);
        const std::string text = "script stopped: imageAttribute 64 x 64 needs 16384 bytes, past the " +
                                 std::to_string(environment().budget().limit) +
                                 " bytes one run may keep for its scene in host and device memory together";
        EXPECT_EQ(script.session->stopText, text);
        EXPECT_EQ(script.printed, "parse error " + text + "\n");
        // The images share the run's budget with what the script keeps: the one refused would not
        // have fitted beside them.
        EXPECT_LE(environment().budget().used(), environment().budget().limit);
        EXPECT_GT(environment().budget().used() + 64 * 64 * 4, environment().budget().limit);
        EXPECT_GE(environment().budget().used(), 9u * 64 * 64 * 4);
    }
    EXPECT_EQ(environment().budget().used(), 0u) << "the session's images are gone";

    // The largest image the device could hold is still refused by the bound alone.
    environment().budget().limit = machineLimit;
    ScriptFixture script(environment());
    script.run("#createAttribute \"imageAttribute\" 16384 16384");
    EXPECT_EQ(script.session->lastEnd, QXE::RunEnd::LimitReached);
    EXPECT_EQ(script.session->stopText.rfind(
                  "script stopped: imageAttribute 16384 x 16384 needs 1073741824 bytes", 0),
              0u)
        << script.session->stopText;
}

// A picture's header is weighed before any row is decoded: a file of a megabyte declaring 16384 x
// 16384 pixels stops the script on the run's budget, which names the bytes its rows would take (or
// is refused by the device's image limits first), and the budget holds nothing of it afterwards.
TEST_F(ImageAttributeTest, APictureIsWeighedBeforeItsRowsAreDecoded)
{
    zutest::writeBytes(folder / "huge.png", pngbytes::hugePicture());
    ScriptFixture script(environment());
    script.run("#setVariable $img #createAttribute \"imageAttribute\" 16 16");
    const unsigned long long held = pictures()->budget().used();
    script.run("#setAttributeValue $img \"huge.png\"");
    const std::string budgetText = "script stopped: picture huge.png pixels 16384 x 16384 needs " +
                                   std::to_string(pngbytes::hugePictureBytes) + " bytes, past the " +
                                   std::to_string(pictures()->budget().limit) +
                                   " bytes one run may keep for its scene in host and device memory together";
    if (script.session->lastEnd == QXE::RunEnd::LimitReached)
        EXPECT_EQ(script.session->stopText, budgetText);
    else
        EXPECT_EQ(
            script.session->dataFileError.rfind("picture huge.png size 16384 x 16384 is not one the device "
                                                "holds",
                                                0),
            0u)
            << script.printed;
    EXPECT_EQ(script.printed.find("Corrupt png file"), std::string::npos) << "no row was decoded";
    EXPECT_EQ(pictures()->budget().used(), held) << "nothing of the picture stays charged";
    EXPECT_TRUE(queue0().items.empty());
}

// Errors whose texts differ every round are written up to a bound, the rest only counted.
TEST_F(ImageAttributeTest, ManyDistinctErrorTextsAreCountedPastABound)
{
    ScriptFixture script(environment());
    script.run("#setVariable $k 150 #setVariable $loop { #createAttribute \"imageAttribute\" $k -1 "
               "#setVariable $k #compare $k - 1 #if #compare $k > 0 $loop { } } #call $loop");
    size_t lines = 0;
    for (const char c : script.printed)
        lines += c == '\n';
    EXPECT_EQ(lines, ScriptSession::maxReportedTexts + 1) << script.printed;
    EXPECT_NE(script.printed.find("parse error imageAttribute size 150 x -1 is not one the device holds"),
              std::string::npos);
    EXPECT_NE(script.printed.find("\nparse error: 50 more errors of other texts\n"), std::string::npos)
        << script.printed;
}

} // namespace
