/*
 * Tests how the engine names, finds, opens and reads files below a run's folder. A File is opened
 * by a separate call and reads from a stream, while an AssetFile opens in its constructor and
 * holds what it reads in memory; the later tests check seek, read, readLine and eof on that copy.
 * Reading falls back to a flat copy under raw, named by a hash, whereas writing goes to the named
 * path and creates the folders it needs. Failed opens are reported by exceptions that carry the
 * path.
 */
#include "engine/files/File.h"

#include "engine/files/OS.h"
#include "engine/test/EngineTesting.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

using zutest::messageOf;
namespace fs = std::filesystem;

namespace
{

using enginetest::DataFolder;
using enginetest::RecordingOS;

using QxeFile = DataFolder;
using QxeMemoryFile = DataFolder;

} // namespace

TEST(QxeRawName, IsTheOneAtATimeHashInHexadecimal)
{
    QXE::RunContext run("data", "", nullptr);
    struct Case
    {
        const char* name;
        const char* rawName;
    };
    const Case cases[] = {
        {"abc", "zed131f5b"},
        {"", "z0"},
        {"media/face.ogv", "z31eb762"}, // no leading zeros
        {"\xc3\xa9", "z19148ae"},       // bytes above 0x7F count as negative
    };
    for (const Case& c : cases)
    {
        QXE::File file(QXE::RunFolder(run), c.name, QXE::File::READ);
        // Works on the name alone: nothing is opened, so neither the folder nor the file has to
        // exist.
        file.makeRawName();
        EXPECT_EQ(file.rawName, c.rawName) << c.name;
        EXPECT_EQ(file.rawPath, std::string("data/raw/") + c.rawName);
    }
}

// A file is named below its run's folder, which gets a trailing slash; without a run or a folder
// nothing opens.
TEST(QxeFolders, AFileNeedsARunAndAFolder)
{
    QXE::RunContext run("data", "out/", nullptr);
    EXPECT_EQ(QXE::File(QXE::RunFolder(run), "a.txt", QXE::File::READ).fullPath, "data/a.txt");
    // The write folder already ends in a slash and gets no second one, unlike data above.
    EXPECT_EQ(QXE::File(QXE::RunFolder(run, run.writeFolder()), "a.txt", QXE::File::WRITE).fullPath,
              "out/a.txt");

    QXE::RunContext none;
    EXPECT_EQ(messageOf<QXE::FileNotValidWorkingDirectoryException>(
                  [&] { QXE::File(QXE::RunFolder(none), "a.txt", QXE::File::READ); }),
              "Invalid working directory:");
    EXPECT_EQ(messageOf<QXE::IOException>([&] { QXE::AssetFile asset(QXE::RunFolder(), "a.txt"); }),
              "Invalid working directory:");
}

TEST_F(QxeFile, MissingFileRaisesWithItsPath)
{
    EXPECT_EQ(messageOf<QXE::FileNotExistsException>([&] { QXE::AssetFile asset(files, "missing.bin"); }),
              "The file does not exist=" + readPrefix() + "missing.bin");

    // A File can be made for a missing name and throws only in open, so it remains to be asked for
    // its state. The AssetFile above threw from its constructor and left no object.
    QXE::File file(files, "missing.bin", QXE::File::READ);
    EXPECT_THROW(file.open(), QXE::FileNotExistsException);
    EXPECT_EQ(file.getError(), QXE::File::NOT_OPENED);
    EXPECT_EQ(file.file, nullptr);
    EXPECT_EQ(file.size(), -1);

    QXE::File badMode(files, "missing.bin", 7);
    EXPECT_THROW(badMode.open(), QXE::FileNotExistsException);
    EXPECT_EQ(badMode.getError(), QXE::File::NOT_OPENED);
}

TEST_F(QxeFile, FallsBackToTheRawNameForReadingOnly)
{
    // This is the raw name of "abc" from the hash test above. No file lies at "abc" itself, so the
    // read has to fall back.
    zutest::writeBytes(folder / "raw" / "zed131f5b", "flat copy");
    QXE::AssetFile asset(files, "abc");
    EXPECT_EQ(asset.getError(), 0);
    EXPECT_EQ(asset.size(), 9);
    EXPECT_STREQ(asset.getBuffer(), "flat copy");

    // The check follows the same fallback, so a file present only as a raw copy counts as
    // existing.
    EXPECT_TRUE(QXE::File::exists(files, "abc"));
    EXPECT_FALSE(QXE::File::exists(files, "abd"));

    // Writing goes to the named path, never to the raw copy.
    {
        // The block ends the writer's life before the bytes are read back from disk.
        QXE::AssetFile out(files, "abc", QXE::File::WRITE);
        EXPECT_EQ(out.write("new", 1, 3), 3u);
    }
    EXPECT_EQ(zutest::readBytes(folder / "abc"), "new");
    EXPECT_EQ(zutest::readBytes(folder / "raw" / "zed131f5b"), "flat copy");
}

TEST_F(QxeFile, WritingCreatesMissingFoldersFromTheOutermostInward)
{
    // Has to exist before the write, as the notes about new folders go to the OS object current at
    // that moment.
    RecordingOS os;
    {
        QXE::AssetFile out(files, "out/one/two/lod.bin", QXE::File::WRITE);
        EXPECT_EQ(out.getError(), 0);
        const std::uint32_t value = 0x01020304;
        out.write(&value, sizeof value, 1);
    }
    EXPECT_TRUE(fs::is_directory(folder / "out" / "one" / "two"));
    // out/, out/one/ and out/one/two/ did not exist.
    EXPECT_EQ(os.notes, std::vector<std::string>(3, "Directory created."));
    EXPECT_EQ(fs::file_size(folder / "out" / "one" / "two" / "lod.bin"), 4u);

    {
        // The folders exist by now, so the count of notes stays at 3, and two more bytes bring the
        // size from 4 to 6.
        QXE::AssetFile more(files, "out/one/two/lod.bin", QXE::File::APPEND);
        more.write("xy", 1, 2);
    }
    EXPECT_EQ(os.notes.size(), 3u);
    EXPECT_EQ(fs::file_size(folder / "out" / "one" / "two" / "lod.bin"), 6u);
}

TEST_F(QxeFile, StreamReadsWithoutLoading)
{
    zutest::writeBytes(folder / "lines.txt", "first\nsecond\n");
    QXE::File file(files, "lines.txt", QXE::File::READ);
    file.open();
    EXPECT_FALSE(file.inMemory);
    char line[32];
    EXPECT_STREQ(file.readLine(line, sizeof line), "first\n");
    EXPECT_EQ(file.seek(0, SEEK_SET), 0);
    // The whole content, without switching to memory reads.
    EXPECT_STREQ(file.getBuffer(), "first\nsecond\n");
    EXPECT_FALSE(file.inMemory);
    // After this getBuffer gives null, so whatever is needed from the content must be taken before
    // closing.
    file.close();
    EXPECT_EQ(file.getBuffer(), nullptr);
}

TEST_F(QxeFile, OpenersRefuseEmptyNamesAndFolders)
{
    fs::create_directories(folder / "sub");
    // An empty name leads to the folder itself, yet it is reported as missing. A directory reached
    // by a real name is refused with a different exception, for reading and writing alike.
    QXE::File empty(files, "", QXE::File::READ);
    EXPECT_EQ(messageOf<QXE::FileNotExistsException>([&] { empty.open(); }),
              "The file does not exist=" + readPrefix());
    EXPECT_EQ(messageOf<QXE::FileRefusedException>([&] { QXE::AssetFile asset(files, "sub"); }),
              "path 'sub' refused: not a regular file");
    EXPECT_EQ(
        messageOf<QXE::FileRefusedException>([&] { QXE::AssetFile written(files, "sub", QXE::File::WRITE); }),
        "path 'sub' refused: not a regular file");
    EXPECT_THROW(QXE::AssetFile(files, "none"), QXE::FileNotExistsException);
}

// An in-memory file of the ten bytes 0 to 9.
class TenBytes : public DataFolder
{
protected:
    void SetUp() override
    {
        DataFolder::SetUp();
        // Must be on disk before the next line, since the constructor opens and loads it.
        zutest::writeBytes(folder / "ten.bin", "0123456789");
        file = std::make_unique<QXE::AssetFile>(files, "ten.bin");
    }
    long offset() const { return static_cast<long>(file->position - file->getBuffer()); }

    std::unique_ptr<QXE::AssetFile> file;
};

TEST_F(TenBytes, IsLoadedWhole)
{
    EXPECT_TRUE(file->inMemory);
    EXPECT_EQ(file->file, nullptr);
    EXPECT_EQ(file->size(), 10);
    // One byte past the data holds a zero that size() doesn't count, which lets the content be
    // used as a C string.
    EXPECT_EQ(file->buffer->bytes[10], '\0');
    EXPECT_EQ(file->getBuffer(), file->getBuffer());
    EXPECT_STREQ(file->getBuffer(), "0123456789");
}

TEST_F(TenBytes, SeekStaysInsideTheData)
{
    struct Case
    {
        long start;
        long offset;
        int whence;
        int result;
        long position;
    };
    // Only offsets 0 to 9 can be reached; the end itself is refused, where fseek would allow it.
    // So 3 + 7 = 10 fails, while 10 - 10 = 0 from the end works. A refused seek leaves the
    // position at 3.
    const Case cases[] = {
        {3, 10, SEEK_SET, -1, 3}, // at the end
        {3, 9, SEEK_SET, 0, 9},
        {3, -1, SEEK_SET, -1, 3},
        {3, 2, SEEK_CUR, 0, 5},
        {3, -4, SEEK_CUR, -1, 3},
        {3, 7, SEEK_CUR, -1, 3},
        {3, -1, SEEK_END, 0, 9},
        {3, 0, SEEK_END, -1, 3},
        {3, -10, SEEK_END, 0, 0},
        {3, -11, SEEK_END, -1, 3},
        {3, 0, 3, -1, 3},                                       // unknown origin
        {3, std::numeric_limits<long>::max(), SEEK_CUR, -1, 3}, // past the range of long
        {3, std::numeric_limits<long>::max(), SEEK_END, -1, 3},
        {3, std::numeric_limits<long>::min(), SEEK_END, -1, 3},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(file->seek(c.start, SEEK_SET), 0);
        EXPECT_EQ(file->seek(c.offset, c.whence), c.result) << c.offset << " from " << c.whence;
        EXPECT_EQ(offset(), c.position) << c.offset << " from " << c.whence;
    }
}

TEST_F(TenBytes, ReadCountsWholeItems)
{
    struct Case
    {
        long start;
        std::size_t itemSize;
        std::size_t itemCount;
        std::size_t result;
        std::string bytes;
    };
    // As many bytes are copied as remain, but only whole items are counted. From 7, two items of
    // two bytes ask for 4: the 3 left are copied, and 3 / 2 gives 1.
    const Case cases[] = {
        {6, 4, 4, 1, "6789"}, // the example: 4 bytes copied, one whole item
        {0, 3, 2, 2, "012345"}, {8, 1, 5, 2, "89"}, {7, 2, 2, 1, "789"},
        {0, 0, 5, 0, ""},       {0, 5, 0, 0, ""},   {9, 1, 1, 1, "9"},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(file->seek(c.start, SEEK_SET), 0);
        // Zeroed first, so that the copied bytes end in a terminator and can be compared as a
        // string.
        char target[32] = {};
        EXPECT_EQ(file->read(target, c.itemSize, c.itemCount), c.result) << c.start;
        EXPECT_EQ(std::string(target), c.bytes) << c.start;
        // The position moves by the bytes copied, including those of an incomplete item: 7 + 3 =
        // 10, not 9.
        EXPECT_EQ(offset(), c.start + static_cast<long>(c.bytes.size()));
    }
    char target[4];
    // The last case read the tenth byte, so this read starts at the end.
    EXPECT_EQ(file->read(target, 1, 4), 0u); // at the end
    EXPECT_TRUE(file->eof());
}

TEST_F(QxeMemoryFile, ReadLineSplitsAtLineFeeds)
{
    zutest::writeBytes(folder / "lines.txt", "a\nb");
    QXE::AssetFile file(files, "lines.txt");
    char line[16];
    // The line feed stays in the result, which tells a finished line from one cut short or ended
    // by the file.
    EXPECT_STREQ(file.readLine(line, sizeof line), "a\n");
    EXPECT_FALSE(file.eof()); // the last line has no line feed and is still to come
    EXPECT_STREQ(file.readLine(line, sizeof line), "b");
    EXPECT_TRUE(file.eof());
    EXPECT_EQ(file.readLine(line, sizeof line), nullptr);
}

// A file in memory reports its end once every byte was read.
TEST_F(TenBytes, EofOnceEveryByteWasRead)
{
    // The end is reported as soon as the tenth byte is read, without a further read having to fail
    // first, as feof would need.
    const struct
    {
        long position;
        bool eof;
    } cases[] = {{0, false}, {8, false}, {9, false}, {10, true}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(file->seek(0, SEEK_SET), 0);
        char target[16];
        ASSERT_EQ(file->read(target, 1, c.position), static_cast<std::size_t>(c.position));
        EXPECT_EQ(file->eof(), c.eof) << c.position;
    }
}

TEST_F(QxeMemoryFile, ReadLineStopsAtCapacityAndAt0xFF)
{
    zutest::writeBytes(folder / "text.txt", "abcd\nef\xff"
                                            "gh");
    QXE::AssetFile file(files, "text.txt");
    char line[16];
    EXPECT_EQ(file.readLine(line, -1), nullptr);
    // Capacity counts the terminator: 1 leaves room for no character and gives an empty string
    // without using up input.
    EXPECT_EQ(file.readLine(line, 1), line);
    EXPECT_STREQ(line, "");
    // Two characters fit beside the terminator, so "abcd" and its line feed come in three pieces
    // and nothing is lost between calls.
    EXPECT_STREQ(file.readLine(line, 3), "ab");
    EXPECT_STREQ(file.readLine(line, 3), "cd");
    EXPECT_STREQ(file.readLine(line, 3), "\n");
    EXPECT_STREQ(file.readLine(line, sizeof line), "ef");
    // Null although "gh" still follows, so a loop over lines ends at this byte.
    EXPECT_EQ(file.readLine(line, sizeof line), nullptr);
}

TEST_F(QxeMemoryFile, EmptyFileHasNothingToRead)
{
    zutest::writeBytes(folder / "empty.txt", "");
    QXE::AssetFile file(files, "empty.txt");
    char target[4];
    EXPECT_EQ(file.size(), 0);
    EXPECT_EQ(file.read(target, 1, 4), 0u);
    EXPECT_EQ(file.readLine(target, 4), nullptr);
    // A target has to lie below the size, and with a size of 0 not even the start does.
    EXPECT_EQ(file.seek(0, SEEK_SET), -1);
    EXPECT_TRUE(file.eof());
    // The content is an empty string and not null, so it can be read without a check for this
    // case.
    EXPECT_STREQ(file.getBuffer(), "");
}
