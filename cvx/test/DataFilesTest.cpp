#include "cvx/media/DataFiles.h"

#include "cvx/FormatFixed.h"
#include "cvx/media/DataPaths.h"
#include "engine/files/ConfinedOpen.h"
#include "zu/Log.h"
#include "zu/testing/Scratch.h"

#include <clocale>
#include <filesystem>
#include <locale>
#include <stdexcept>
#include <utility>
#include <vector>

using zutest::messageOf;

namespace
{

class RecordingSink : public zu::log::Sink
{
public:
    void write(const zu::log::Message& message) override { lines.emplace_back(message.level, message.text); }
    std::vector<std::pair<zu::log::Level, std::string>> lines;
};

// Catches this module's log lines while a test runs.
class LogCapture : public ::testing::Test
{
protected:
    void SetUp() override { zu::log::sinks()->sinks.push_back(&sink_); }
    void TearDown() override { zu::log::sinks()->sinks.pop_back(); }
    RecordingSink sink_;
};

using OpenResourceTest = LogCapture;

std::string readAll(std::istream& in)
{
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(DataPaths, IsOneRecordPerModule)
{
    cvx::DataPaths::instance().readPath = "/data/read";
    EXPECT_EQ(&cvx::DataPaths::instance(), &cvx::DataPaths::instance());
    EXPECT_EQ(cvx::DataPaths::instance().readPath, "/data/read");
}

TEST(OpenFile, ReadsBinaryContentAndSize)
{
    const auto folder = zutest::scratchFolder();
    const std::string bytes("a\r\nb\0c", 6);
    zutest::writeBytes(folder / "sub" / "file.bin", bytes);

    std::size_t size = 0;
    auto stream = cvx::openFileWithSize(folder.string(), "sub/file.bin", size);
    ASSERT_TRUE(stream);
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(readAll(*stream), bytes);
}

TEST(OpenFile, MissingFileThrowsWithTheJoinedPath)
{
    const std::string folder = zutest::scratchFolder().string();
    EXPECT_EQ(messageOf<std::runtime_error>([&] { cvx::openFile(folder, "none.txt"); }),
              "File not found: " + folder + "/none.txt");
    std::size_t size = 7;
    EXPECT_EQ(messageOf<std::runtime_error>([&] { cvx::openFileWithSize(folder, "none.txt", size); }),
              "File not found: " + folder + "/none.txt");
    // A folder is not a data file, nor is a link out of the folder one of its files.
    EXPECT_EQ(messageOf<QXE::FileRefusedException>([&] { cvx::openFile(folder, "."); }),
              "path '.' refused: not a regular file");
    std::filesystem::create_symlink("/etc/hostname", folder + "/out.txt");
    EXPECT_EQ(messageOf<QXE::FileRefusedException>([&] { cvx::openFile(folder, "out.txt"); }),
              "path 'out.txt' refused: a link leads outside the data folder");
}

TEST_F(OpenResourceTest, OpensAFullPathAndLogsIt)
{
    const auto path = (zutest::scratchFolder() / "kernel.cl").string();
    zutest::writeBytes(path, "kernel void k() {}");
    std::size_t size = 0;
    auto stream = OpenResourceWithSize(path.c_str(), size, true);
    ASSERT_TRUE(stream);
    EXPECT_EQ(size, 18u);
    EXPECT_EQ(readAll(*stream), "kernel void k() {}");
    ASSERT_EQ(sink_.lines.size(), 1u);
    EXPECT_EQ(sink_.lines[0].first, zu::log::INFO);
    EXPECT_EQ(sink_.lines[0].second, "OpenResource: " + path);
}

TEST_F(OpenResourceTest, MissingFileGivesNullAndLogsOnlyWhenAsked)
{
    const auto path = (zutest::scratchFolder() / "missing.cl").string();
    EXPECT_FALSE(OpenResource(path.c_str(), false));
    ASSERT_EQ(sink_.lines.size(), 1u);
    EXPECT_EQ(sink_.lines[0].second, "OpenResource: " + path);

    sink_.lines.clear();
    std::size_t size = 5;
    EXPECT_FALSE(OpenResourceWithSize(path.c_str(), size, true));
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(sink_.lines.size(), 2u);
    EXPECT_EQ(sink_.lines[1].first, zu::log::ERROR);
    EXPECT_EQ(sink_.lines[1].second, "File not found: " + path);
}

TEST(FormatFixed, PadsRoundsAndAligns)
{
    struct Case
    {
        double value;
        int width;
        int precision;
        char fill;
        const char* text;
    };
    const Case cases[] = {
        {9.5, 6, 2, ' ', "  9.50"},  {3.14159, 0, 3, ' ', "3.142"}, {42.0, 5, 0, '0', "00042"},
        {-1.5, 6, 1, '*', "**-1.5"}, {1234.5, 3, 1, ' ', "1234.5"}, {0.005, 4, 1, ' ', " 0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cvx::formatFixed(c.value, c.width, c.precision, c.fill), c.text) << c.value;
}

TEST(FormatFixed, IgnoresTheProcessLocale)
{
    const std::locale previous = std::locale::global(std::locale::classic());
    try
    {
        std::locale::global(std::locale("de_DE.UTF-8"));
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    catch (const std::runtime_error&)
    {
        FAIL() << "the de_DE.UTF-8 locale is missing";
    }
    const std::string text = cvx::formatFixed(1234.5, 8, 2, ' ');
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text, " 1234.50");
}
