/*
 * Tests reading files from a run's data folder and formatting numbers with a fixed count of
 * decimals. Of the two readers, readDataFile throws when it cannot deliver, while readResource
 * returns an empty optional for an absent file and reports through the log. The log tests
 * therefore hook a recording sink into the logger's shared list for their duration. The formatting
 * tests pin padding and rounding, and independence from the process locale.
 */
#include "cvx/media/DataFiles.h"

#include "cvx/FormatFixed.h"
#include "engine/files/RunContext.h"
#include "zu/ConfinedOpen.h"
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

// Keeps the level and text of each message in the order of arrival, so tests can check both the
// count and the wording.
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
    // The shared list gets a plain pointer to a member of the fixture, so it must be taken out
    // again before the fixture is destroyed. TearDown removes the last entry, which is right as
    // long as a test leaves no sink of its own behind.
    void SetUp() override { zu::log::sinks()->sinks.push_back(&sink_); }
    void TearDown() override { zu::log::sinks()->sinks.pop_back(); }
    RecordingSink sink_;
};

using ReadResourceTest = LogCapture;

} // namespace

// The whole file, charged to the run's budget while it is held.
TEST(ReadDataFile, ReadsBinaryContentChargedWhileHeld)
{
    const auto folder = zutest::scratchFolder();
    // The length of 6 keeps the zero byte and the c after it. Together with the carriage return
    // they would expose a reader that treats the file as text.
    const std::string bytes("a\r\nb\0c", 6);
    zutest::writeBytes(folder / "sub" / "file.bin", bytes);
    QXE::RunContext run(folder.string(), "", nullptr);
    {
        const QXE::HeldBytes held = cvx::readDataFile(run, run.readFolder(), "sub/file.bin", "the file");
        EXPECT_EQ(held.bytes, bytes);
        EXPECT_EQ(run.budget().used(), bytes.size());
    }
    EXPECT_EQ(run.budget().used(), 0u);
}

TEST(ReadDataFile, MissingOrRefusedFilesThrowNamingThem)
{
    // An absent file is reported with its full path, a refused one with the name as it was asked
    // for.
    const std::string folder = zutest::scratchFolder().string();
    QXE::RunContext run(folder, "", nullptr);
    EXPECT_EQ(
        messageOf<std::runtime_error>([&] { cvx::readDataFile(run, run.readFolder(), "none.txt", "x"); }),
        "File not found: " + folder + "/none.txt");
    // A folder is not a data file, nor is a link out of the folder one of its files.
    EXPECT_EQ(
        messageOf<QXE::FileRefusedException>([&] { cvx::readDataFile(run, run.readFolder(), ".", "x"); }),
        "path '.' refused: not a regular file");
    // The link itself lies inside the folder, so a check of its name alone would accept it. Its
    // target has to be looked at.
    std::filesystem::create_symlink("/etc/hostname", folder + "/out.txt");
    EXPECT_EQ(messageOf<QXE::FileRefusedException>(
                  [&] { cvx::readDataFile(run, run.readFolder(), "out.txt", "x"); }),
              "path 'out.txt' refused: a link leads outside the data folder");
}

TEST_F(ReadResourceTest, ReadsAndLogsThePath)
{
    const auto folder = zutest::scratchFolder();
    zutest::writeBytes(folder / "kernel.cl", "kernel void k() {}");
    QXE::RunContext run(folder.string(), "", nullptr);
    const std::optional<QXE::HeldBytes> held =
        cvx::readResource(run, run.readFolder(), "kernel.cl", "kernel", true);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->bytes, "kernel void k() {}");
    ASSERT_EQ(sink_.lines.size(), 1u);
    EXPECT_EQ(sink_.lines[0].first, zu::log::INFO);
    EXPECT_EQ(sink_.lines[0].second, "OpenResource: " + folder.string() + "/kernel.cl");
}

TEST_F(ReadResourceTest, MissingFileGivesNothingAndLogsOnlyWhenAsked)
{
    const auto folder = zutest::scratchFolder();
    const std::string path = folder.string() + "/missing.cl";
    QXE::RunContext run(folder.string(), "", nullptr);
    // The path is logged even though the file is absent. The last argument decides just whether an
    // error line follows.
    EXPECT_FALSE(cvx::readResource(run, run.readFolder(), "missing.cl", "kernel", false));
    ASSERT_EQ(sink_.lines.size(), 1u);
    EXPECT_EQ(sink_.lines[0].second, "OpenResource: " + path);

    // Cleared so that the second call's two lines can be counted from zero.
    sink_.lines.clear();
    EXPECT_FALSE(cvx::readResource(run, run.readFolder(), "missing.cl", "kernel", true));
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
    // The width is a minimum: 1234.5 in width 3 is printed whole, and width 0 adds nothing. Fill
    // goes in front of the sign, so -1.5 in width 6 becomes **-1.5.
    const Case cases[] = {
        {9.5, 6, 2, ' ', "  9.50"},  {3.14159, 0, 3, ' ', "3.142"}, {42.0, 5, 0, '0', "00042"},
        {-1.5, 6, 1, '*', "**-1.5"}, {1234.5, 3, 1, ' ', "1234.5"}, {0.005, 4, 1, ' ', " 0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cvx::formatFixed(c.value, c.width, c.precision, c.fill), c.text) << c.value;
}

TEST(FormatFixed, IgnoresTheProcessLocale)
{
    // Switching to the classic locale is a way to get hold of the current one, which the call
    // returns for restoring later.
    const std::locale previous = std::locale::global(std::locale::classic());
    try
    {
        // German writes a comma before the decimals, so a formatter that followed the global
        // locale would give 1234,50. Both the C++ and the C locale are set, as streams use one and
        // printf the other.
        std::locale::global(std::locale("de_DE.UTF-8"));
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    catch (const std::runtime_error&)
    {
        FAIL() << "the de_DE.UTF-8 locale is missing";
    }
    const std::string text = cvx::formatFixed(1234.5, 8, 2, ' ');
    // The locales are put back before the check, so that a failure cannot leave the German one in
    // force for later tests.
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text, " 1234.50");
}
