/*
 * Loads pictures through TextureFactory::loadTexture and checks the texture that comes back. The
 * base class reads the image and calls the virtual create, which RecordingFactory overrides to
 * note the image and the flag and to return a RecordingTexture. That texture counts its commits in
 * the factory, so a test can see how far a load got, even when it returned nothing. SetUp writes
 * the pictures that the tests ask for.
 */
#include "engine/materials/TextureFactory.h"
#include "engine/test/EngineTesting.h"
#include "engine/test/ImageFixtures.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

// A texture that counts its commits and remembers whether it was destroyed.
class RecordingTexture : public QXE::Texture
{
public:
    // The image goes on to the base class. The counter belongs to the factory, which must
    // therefore outlive any texture that is still to be committed.
    RecordingTexture(std::unique_ptr<QXE::Image> image, bool flag, int* commits)
        : Texture(std::move(image), flag), commitCount(commits)
    {
    }
    int reservedStatusA() override { return -1; }
    int commit() override { return ++*commitCount; }
    int releaseImage() override
    {
        image.reset();
        return 0;
    }
    int reservedStatusB() override { return -1; }
    int reservedStatusC() override { return 0; }

private:
    int* commitCount;
};

class RecordingFactory : public QXE::TextureFactory
{
public:
    std::unique_ptr<QXE::Texture> create(std::unique_ptr<QXE::Image> image, bool flag) override
    {
        // The address has to be noted before the move below, which leaves image null. It serves
        // only for comparison, as the texture owns the image.
        created.push_back(image.get());
        flags.push_back(flag);
        return std::make_unique<RecordingTexture>(std::move(image), flag, &commits);
    }

    std::vector<const QXE::Image*> created;
    std::vector<bool> flags;
    int commits = 0;
};

class EngineTexture : public enginetest::DataFolder
{
protected:
    void SetUp() override
    {
        DataFolder::SetUp();
        write("tex/wall.png", imagefixtures::png(6, 4, imagefixtures::RGBA));
        // A cube map needs six pictures, one for each value from 0x8515 to 0x851a, with the value
        // in hex at the end of the name.
        for (int face = 0x8515; face <= 0x851a; ++face)
            write("tex/sky_" + imagefixtures::hex(face) + ".png",
                  imagefixtures::png(8, 8, imagefixtures::RGB));
        // The numbered pictures start at 1, and the same three serve both as a sequence and as an
        // array.
        for (int i = 1; i <= 3; ++i)
            write("tex/anim_000" + std::to_string(i) + ".png", imagefixtures::png(4, 2, imagefixtures::GREY));
    }

    RecordingFactory factory;
};

} // namespace

TEST_F(EngineTexture, LoadsEachKind)
{
    // The first row asks for "wall.bmp" although only "wall.png" exists: the picture is still
    // found, and the texture keeps the name that was asked for. Sequence, cube map and array are
    // given the common start of their file names.
    const struct
    {
        int kind;
        const char* path;
        int width;
        int height;
    } cases[] = {
        {QXE::Image::SINGLE, "tex/wall.bmp", 6, 4},
        {QXE::Image::SEQUENCE, "tex/anim", 4, 2},
        {QXE::Image::CUBE_MAP, "tex/sky", 8, 8},
        {QXE::Image::ARRAY, "tex/anim", 4, 2},
    };
    for (const auto& c : cases)
    {
        const std::unique_ptr<QXE::Texture> texture = factory.loadTexture(files, c.kind, c.path, 0);
        ASSERT_NE(texture, nullptr) << c.path;
        EXPECT_EQ(texture->kind, c.kind);
        EXPECT_EQ(texture->width, c.width);
        EXPECT_EQ(texture->height, c.height);
        EXPECT_EQ(texture->name, c.path);
        EXPECT_EQ(texture->image.get(), factory.created.back());
    }
    // One commit for each of the four loads, and create received true every time.
    EXPECT_EQ(factory.commits, 4);
    EXPECT_EQ(factory.flags, std::vector<bool>(4, true));
}

TEST_F(EngineTexture, FlagsSetTheSamplingOptions)
{
    // 0x08 changes the sampling code from 2 to 1, 0x20 sets srgb and 0x40 sets anisotropic. They
    // combine freely: 0x68 is 0x40 + 0x20 + 0x08 and sets all three. 0x01 changes none of them.
    const struct
    {
        unsigned flags;
        int sampling;
        bool srgb;
        bool anisotropic;
    } cases[] = {
        {0x00, 2, false, false}, {0x08, 1, false, false}, {0x20, 2, true, false},  {0x40, 2, false, true},
        {0x28, 1, true, false},  {0x68, 1, true, true},   {0x01, 2, false, false},
    };
    for (const auto& c : cases)
    {
        const std::unique_ptr<QXE::Texture> texture =
            factory.loadTexture(files, QXE::Image::SINGLE, "tex/wall.png", c.flags);
        ASSERT_NE(texture, nullptr);
        for (int code : texture->samplingCodes)
            EXPECT_EQ(code, c.sampling) << c.flags;
        EXPECT_EQ(texture->srgb, c.srgb) << c.flags;
        EXPECT_EQ(texture->anisotropic, c.anisotropic) << c.flags;
    }
}

TEST_F(EngineTexture, FailedLoadGivesNone)
{
    // Kinds 1 and 6 are refused although the picture exists. The other rows name a known kind but
    // find no files, such as "tex/wall" as a cube map, which has no face pictures.
    const struct
    {
        int kind;
        const char* path;
    } cases[] = {
        {1, "tex/wall.png"},
        {6, "tex/wall.png"},
        {QXE::Image::SINGLE, "tex/none.png"},
        {QXE::Image::SEQUENCE, "tex/none"},
        {QXE::Image::CUBE_MAP, "tex/wall"},
        {QXE::Image::ARRAY, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(factory.loadTexture(files, c.kind, c.path, 0x28), nullptr) << c.kind << " " << c.path;
    // A failed load must give up before create is called, so there is neither a texture nor a
    // commit to undo.
    EXPECT_TRUE(factory.created.empty());
    EXPECT_EQ(factory.commits, 0);
}

TEST_F(EngineTexture, KeepsTheSizeAtCreation)
{
    std::unique_ptr<QXE::Texture> texture = factory.loadTexture(files, QXE::Image::SINGLE, "tex/wall.png", 0);
    ASSERT_NE(texture, nullptr);
    // The texture has its own copy of the size, so it reports 6 after the image has been changed
    // and can still do so once the image is released.
    texture->image->width = 99;
    EXPECT_EQ(texture->width, 6);
    EXPECT_EQ(texture->releaseImage(), 0);
    EXPECT_EQ(texture->image, nullptr);
}
