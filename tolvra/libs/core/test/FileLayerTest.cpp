#include "zu/ConfinedOpen.h"
#include "zu/FileLock.h"
#include "zu/FileRead.h"
#include "zu/FileWrite.h"
#include "zu/FolderEntries.h"
#include "zu/testing/FailingFlush.h"
#include "zu/testing/FifoWatchdog.h"
#include "zu/testing/LocksKept.h"
#include "zu/testing/Processes.h"
#include "zu/testing/Scratch.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zu::Confinement;

namespace
{

constexpr std::uint64_t noBound = ~0ull;

// A folder with one of each kind of entry a folder may hold, and a file outside it.
class FileLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = zutest::scratchFolder();
        outside = folder.parent_path() / (folder.filename().string() + ".secret.txt");
        zutest::writeBytes(outside, "outside");
        write("plain.txt", "plain");
        fs::create_directories(folder / "sub" / "deeper");
        write("sub/deeper/inner.txt", "inner");
        fs::create_symlink("../plain.txt", folder / "sub" / "relative.txt");
        fs::create_symlink(folder / "plain.txt", folder / "sub" / "absolute.txt");
        fs::create_symlink("deeper", folder / "sub" / "folderLink");
        fs::create_symlink(outside, folder / "out.txt");
        fs::create_symlink("../../../../../../../../../../etc/passwd", folder / "sub" / "climb.txt");
        fs::create_symlink("/proc/self/fd/0", folder / "magic.txt");
        fs::create_symlink("loop.txt", folder / "loop.txt");
        EXPECT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
        socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
        // Bound by a name relative to the folder: its full path may pass the address's length.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string("socket").copy(address.sun_path, 6);
        const fs::path previous = fs::current_path();
        fs::current_path(folder);
        EXPECT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        fs::current_path(previous);
        data = zu::DataFolder::openFolder(folder.string());
    }
    void TearDown() override { close(socketFd); }

    void write(const std::string& name, const std::string& bytes) const
    {
        zutest::writeBytes(folder / name, bytes);
    }
    std::string shown(const std::string& name) const { return folder.string() + "/" + name; }

    fs::path folder;
    fs::path outside;
    zu::DataFolder data;
    int socketFd = -1;
};

std::string readAll(int fd)
{
    std::string text;
    char piece[64];
    ssize_t got;
    while ((got = read(fd, piece, sizeof piece)) > 0)
        text.append(piece, static_cast<std::size_t>(got));
    return text;
}

struct OpenCase
{
    const char* name;
    Confinement outcome;
    const char* content; // read through the descriptor when opened
};

const OpenCase openCases[] = {
    {"plain.txt", Confinement::OPENED, "plain"},
    {"./sub//deeper/inner.txt", Confinement::OPENED, "inner"},
    {"sub/relative.txt", Confinement::OPENED, "plain"},
    {"sub/absolute.txt", Confinement::OPENED, "plain"},
    {"sub/folderLink/inner.txt", Confinement::OPENED, "inner"},
    {"out.txt", Confinement::LINK_OUTSIDE, nullptr},
    {"sub/climb.txt", Confinement::LINK_OUTSIDE, nullptr},
    {"magic.txt", Confinement::LINK_OUTSIDE, nullptr},
    {"../plain.txt", Confinement::PARENT_STEP, nullptr},
    {"sub/../plain.txt", Confinement::PARENT_STEP, nullptr},
    {"/etc/passwd", Confinement::ABSOLUTE_PATH, nullptr},
    {"pipe", Confinement::NOT_REGULAR_FILE, nullptr},
    {"socket", Confinement::NOT_REGULAR_FILE, nullptr},
    {"sub", Confinement::NOT_REGULAR_FILE, nullptr},
    {"sub/folderLink", Confinement::NOT_REGULAR_FILE, nullptr},
    {"missing.txt", Confinement::MISSING, nullptr},
    {"sub/missing/inner.txt", Confinement::MISSING, nullptr},
    {"plain.txt/inner.txt", Confinement::MISSING, nullptr},
    {"loop.txt", Confinement::MISSING, nullptr},
    {"", Confinement::MISSING, nullptr},
};

// Both ways of resolving (the kernel's where it has it, and the walk) give every case the same
// outcome, and what opens is read through the descriptor the check returned. An open that waited
// for the FIFO's writer would hang: the watchdog fails the case.
TEST_F(FileLayer, EachKindOfEntryOpensOrIsRefusedAlike)
{
    for (const zu::ResolveWay way : {zu::ResolveWay::KERNEL_WHERE_AVAILABLE, zu::ResolveWay::COMPONENT_WALK})
        for (const OpenCase& c : openCases)
        {
            zu::ConfinedFile file;
            EXPECT_TRUE(zutest::endsWithoutHanging(
                [&] { file = zu::openConfined(folder.string(), c.name, way); }, {folder / "pipe"}))
                << c.name << " blocked";
            EXPECT_EQ(file.outcome, c.outcome) << c.name << " way " << static_cast<int>(way);
            EXPECT_EQ(static_cast<bool>(file.descriptor), c.content != nullptr) << c.name;
            if (c.content && file.descriptor)
            {
                EXPECT_EQ(readAll(file.descriptor.get()), c.content) << c.name;
                EXPECT_EQ(file.size, std::string(c.content).size()) << c.name;
            }
        }
}

// A device is not a regular file: /dev itself serves as a folder that holds some.
TEST(FileLayerDevices, AreRefused)
{
    for (const zu::ResolveWay way : {zu::ResolveWay::KERNEL_WHERE_AVAILABLE, zu::ResolveWay::COMPONENT_WALK})
    {
        EXPECT_EQ(zu::openConfined("/dev", "null", way).outcome, Confinement::NOT_REGULAR_FILE);
        EXPECT_EQ(zu::openConfined("/dev", "zero", way).outcome, Confinement::NOT_REGULAR_FILE);
    }
    EXPECT_EQ(zu::refusalReason(Confinement::NOT_REGULAR_FILE), "not a regular file");
    EXPECT_EQ(zu::refusalReason(Confinement::OPENED), "");
}

// A folder is opened once: what is below it is found through that open, also after the folder's
// path has come to name another folder, and a folder below it is reached as a file is.
TEST_F(FileLayer, AFolderIsOpenedOnceAndItsFoldersAreConfined)
{
    const fs::path moved = folder.parent_path() / (folder.filename().string() + ".moved");
    fs::remove_all(moved);
    fs::rename(folder, moved);
    fs::create_directories(folder);
    zutest::writeBytes(folder / "plain.txt", "another");
    zu::ConfinedFile file = zu::openConfined(data, "plain.txt");
    ASSERT_EQ(file.outcome, Confinement::OPENED);
    EXPECT_EQ(readAll(file.descriptor.get()), "plain");
    fs::remove_all(folder);
    fs::rename(moved, folder);

    const zu::DataFolder deeper = data.below("sub/folderLink");
    ASSERT_TRUE(deeper);
    EXPECT_EQ(deeper.path(), folder.string() + "/sub/folderLink/");
    EXPECT_EQ(zu::openConfined(deeper, "inner.txt").outcome, Confinement::OPENED);
    fs::create_directories(outside.string() + ".d");
    fs::create_symlink(outside.string() + ".d", folder / "outLink");
    for (const char* refused : {"outLink", "plain.txt", "../", "missing"})
    {
        const zu::DataFolder none = data.below(refused);
        EXPECT_FALSE(none) << refused;
        EXPECT_EQ(zu::openConfined(none, "inner.txt").outcome, none.refusal()) << refused;
    }
    EXPECT_EQ(data.below("outLink").refusal(), Confinement::LINK_OUTSIDE);
    EXPECT_EQ(data.below("plain.txt").refusal(), Confinement::NOT_REGULAR_FILE);
    fs::remove_all(outside.string() + ".d");
}

const char* const linkedName =
    "a file written in place or read as the user's own may not be a link or have a second name";

struct ReadCase
{
    const char* name;
    std::uint64_t bound;
    zu::FileRead::Outcome outcome;
    const char* bytes;
    const char* error;
};

// Every whole or piecewise read is checked before a byte is read: a FIFO never blocks it, a link never takes
// it out of its folder, a file past its bound is refused at its size.
TEST_F(FileLayer, AWholeReadTakesOnlyARegularFileUnderItsBound)
{
    const fs::path sparse = folder / "sparse.bin";
    zutest::writeBytes(sparse, "");
    fs::resize_file(sparse, 5'000'000'000ull);
    const ReadCase cases[] = {
        {"plain.txt", noBound, zu::FileRead::READ, "plain", nullptr},
        {"plain.txt", 5, zu::FileRead::READ, "plain", nullptr},
        {"plain.txt", 4, zu::FileRead::TOO_LARGE, "", "larger than 4 bytes (5 bytes)"},
        {"sparse.bin", 1 << 20, zu::FileRead::TOO_LARGE, "", "larger than 1048576 bytes (5000000000 bytes)"},
        {"pipe", noBound, zu::FileRead::REFUSED, "", "not a regular file"},
        {"out.txt", noBound, zu::FileRead::REFUSED, "", "a link leads outside the data folder"},
        {"missing.txt", noBound, zu::FileRead::MISSING, "", nullptr},
    };
    for (const ReadCase& c : cases)
    {
        const zu::FileRead read = zu::readWhole(data, c.name, {c.bound, {}});
        EXPECT_EQ(read.outcome, c.outcome) << c.name;
        EXPECT_EQ(read.bytes, c.bytes) << c.name;
        EXPECT_EQ(read.error, c.error ? "Cannot read " + shown(c.name) + ": " + c.error : "") << c.name;
        // In pieces alike, by the name below the folder.
        std::string handed;
        const zu::FileRead pieces = zu::readPieces(
            data, c.name, {c.bound, {}}, [&](const char* d, std::size_t n) { handed.append(d, n); });
        EXPECT_EQ(pieces.outcome, c.outcome) << c.name;
        EXPECT_EQ(handed, c.bytes) << c.name;
        EXPECT_EQ(pieces.error, read.error) << c.name;
    }
    EXPECT_EQ(zu::readWhole(data, "sparse.bin", {1 << 20, {}}).size, 5'000'000'000ull);
}

// The user's own file is never read through a second name: one of a file outside the folder, or
// of a file inside it, is refused unread, whole, in pieces or by its path; read as any file is, it
// gives the file. A link inside the folder to a file of one name is the file.
TEST_F(FileLayer, AUsersOwnFileIsNeverReadThroughASecondName)
{
    fs::create_hard_link(outside, folder / "hard.txt");
    write("twice.txt", "twice");
    fs::create_hard_link(folder / "twice.txt", folder / "sub" / "again.txt");
    const zu::ReadLimit own{noBound, {}, true};
    for (const char* name : {"hard.txt", "twice.txt", "sub/again.txt"})
    {
        SCOPED_TRACE(name);
        const zu::FileRead read = zu::readWhole(data, name, own);
        EXPECT_EQ(read.outcome, zu::FileRead::REFUSED);
        EXPECT_EQ(read.refusal, Confinement::LINKED_NAME);
        EXPECT_EQ(read.error, "Cannot read " + shown(name) + ": " + linkedName);
        EXPECT_TRUE(read.bytes.empty());
        std::string handed;
        EXPECT_EQ(zu::readPieces(data, name, own, [&](const char* d, std::size_t n) { handed.append(d, n); })
                      .outcome,
                  zu::FileRead::REFUSED);
        EXPECT_EQ(handed, "");
        EXPECT_EQ(zu::readNamedFile(shown(name), own).outcome, zu::FileRead::REFUSED);
        EXPECT_EQ(zu::readWhole(data, name, {noBound, {}}).outcome, zu::FileRead::READ);
    }
    EXPECT_EQ(zu::readWhole(data, "hard.txt", {noBound, {}}).bytes, "outside");
    EXPECT_EQ(zu::readWhole(data, "plain.txt", own).bytes, "plain");
    EXPECT_EQ(zu::readWhole(data, "sub/relative.txt", own).bytes, "plain");
}

// A file named by its path is read as a file below its folder, whose way there is the namer's own:
// a link to the folder is followed, a link at the file out of its folder is not, and a missing
// file says so.
TEST_F(FileLayer, AFileNamedByItsPathIsReadBelowItsFolder)
{
    const std::string sub = folder.string() + "/sub/";
    const struct
    {
        std::string path;
        zu::FileRead::Outcome outcome;
        const char* bytes;
        const char* error; // after "Cannot read <path>: "
    } cases[] = {
        {folder.string() + "/plain.txt", zu::FileRead::READ, "plain", nullptr},
        {"plain.txt", zu::FileRead::READ, "plain", nullptr}, // below the working folder
        {sub + "folderLink/../../plain.txt", zu::FileRead::READ, "plain", nullptr},
        {folder.string() + "/out.txt", zu::FileRead::REFUSED, "", "a link leads outside the data folder"},
        {folder.string() + "/pipe", zu::FileRead::REFUSED, "", "not a regular file"},
        {folder.string() + "/missing.txt", zu::FileRead::MISSING, "", "it does not exist"},
        {sub, zu::FileRead::REFUSED, "", "it names no file"},
        {"", zu::FileRead::REFUSED, "", "it names no file"},
    };
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    for (const auto& c : cases)
    {
        const zu::FileRead read = zu::readNamedFile(c.path, {noBound, {}});
        EXPECT_EQ(read.outcome, c.outcome) << c.path;
        EXPECT_EQ(read.bytes, c.bytes) << c.path;
        if (c.error)
            EXPECT_NE(read.error.find(std::string(": ") + c.error), std::string::npos) << read.error;
        else
            EXPECT_EQ(read.error, "") << c.path;
    }
    fs::current_path(previous);
    EXPECT_EQ(zu::readNamedFile(folder.string() + "/plain.txt", {4, {}}).outcome, zu::FileRead::TOO_LARGE);
}

// A read that the system fails midway is an error naming the file, never the bytes so far taken
// for the whole file: the descriptor is made to fail between the first piece and the second.
TEST_F(FileLayer, AReadThatFailsMidwayIsAnErrorNamingTheFile)
{
    write("big.bin", std::string(3 << 20, 'x'));
    const int someFolder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(someFolder, 0);
    for (const bool inPieces : {false, true})
    {
        zu::ConfinedFile file = zu::openConfined(data, "big.bin");
        ASSERT_EQ(file.outcome, Confinement::OPENED);
        int pieces = 0;
        std::uint64_t handed = 0;
        const zu::ReadLimit limit{noBound, [&]
                                  {
                                      if (++pieces == 2)
                                      {
                                          ASSERT_GE(dup2(someFolder, file.descriptor.get()), 0);
                                      }
                                  }};
        const zu::FileRead read = inPieces
                                      ? zu::readPieces(file, "the clip big.bin", limit,
                                                       [&](const char*, std::size_t size) { handed += size; })
                                      : zu::readWhole(file, "the clip big.bin", limit);
        EXPECT_EQ(read.outcome, zu::FileRead::FAILED) << inPieces;
        EXPECT_EQ(read.error, "Cannot read the clip big.bin: Is a directory") << inPieces;
        EXPECT_TRUE(read.bytes.empty());
        EXPECT_EQ(pieces, 2);
        EXPECT_GT(handed + !inPieces, 0u) << "the first piece was read";
    }
    close(someFolder);
}

// The caller is heard before every piece, the first among them and each after: a cancel thrown
// after the first piece ends the read there.
TEST_F(FileLayer, ReadsHearTheirCallerBetweenPieces)
{
    write("big.bin", std::string(3 << 20, 'x'));
    struct Cancelled
    {
    };
    for (const bool inPieces : {false, true})
    {
        zu::ConfinedFile file = zu::openConfined(data, "big.bin");
        int pieces = 0;
        std::uint64_t handed = 0;
        const zu::ReadLimit limit{noBound, [&]
                                  {
                                      if (++pieces == 2)
                                          throw Cancelled();
                                  }};
        EXPECT_THROW(inPieces ? zu::readPieces(file, "big.bin", limit,
                                               [&](const char*, std::size_t size) { handed += size; })
                              : zu::readWhole(file, "big.bin", limit),
                     Cancelled);
        EXPECT_EQ(pieces, 2) << inPieces;
        EXPECT_EQ(handed, inPieces ? 64u << 10 : 0u);
    }
}

// A file never gives more than its size at the open, which is what a caller sized and charged;
// pieces give a range of it.
TEST_F(FileLayer, AReadGivesTheFileAsItsOpenSizedIt)
{
    write("growing.txt", std::string(2 << 20, 'a'));
    zu::ConfinedFile file = zu::openConfined(data, "growing.txt");
    ASSERT_TRUE(zu::appendTo(data, "growing.txt", "more"));
    EXPECT_EQ(zu::readWhole(file, "growing.txt", {noBound, {}}).bytes, std::string(2 << 20, 'a'));

    write("digits.txt", "0123456789");
    zu::ConfinedFile digits = zu::openConfined(data, "digits.txt");
    std::string range;
    zu::readPieces(
        digits, "digits.txt", {noBound, {}}, [&](const char* d, std::size_t n) { range.append(d, n); }, 3, 4);
    EXPECT_EQ(range, "3456");
    range.clear();
    zu::readPieces(
        digits, "digits.txt", {noBound, {}}, [&](const char* d, std::size_t n) { range.append(d, n); }, 8);
    EXPECT_EQ(range, "89");
}

struct WriteCase
{
    const char* name;
    zu::ConfinedWrite::Mode mode;
    const char* error;    // after "Cannot write <folder>/<name>: ", or null when it is written
    const char* expected; // the content afterwards, when written
};

// In order: the appends first, while the links they meet still stand.
const WriteCase writeCases[] = {
    {"out.txt", zu::ConfinedWrite::APPEND, linkedName, nullptr},
    {"hard.txt", zu::ConfinedWrite::APPEND, linkedName, nullptr},
    {"away/made.txt", zu::ConfinedWrite::APPEND, "a link leads outside the data folder", nullptr},
    {"pipe", zu::ConfinedWrite::APPEND, "not a regular file", nullptr},
    {"plain.txt", zu::ConfinedWrite::APPEND, nullptr, "plainnew"},
    {"out.txt", zu::ConfinedWrite::REPLACE, nullptr, "new"},
    {"hard.txt", zu::ConfinedWrite::REPLACE, nullptr, "new"},
    {"sub/relative.txt", zu::ConfinedWrite::REPLACE, nullptr, "new"},
    {"new/deeper/made.txt", zu::ConfinedWrite::REPLACE, nullptr, "new"},
    {"away/made.txt", zu::ConfinedWrite::REPLACE, "a link leads outside the data folder", nullptr},
    {"pipe", zu::ConfinedWrite::REPLACE, "not a regular file", nullptr},
    {"sub", zu::ConfinedWrite::REPLACE, "not a regular file", nullptr},
    {"../escape.txt", zu::ConfinedWrite::REPLACE, "a \"..\" step leads outside the data folder", nullptr},
};

// A write never goes through a link or a second name: what lies outside is never written or made,
// and what cannot be written says why, naming the file.
TEST_F(FileLayer, AWriteNeverWritesThroughALink)
{
    const fs::path outsideFolder = folder.parent_path() / (folder.filename().string() + ".away");
    fs::remove_all(outsideFolder);
    fs::create_directories(outsideFolder);
    fs::create_symlink(outsideFolder, folder / "away");
    fs::create_hard_link(outside, folder / "hard.txt");
    for (const WriteCase& c : writeCases)
    {
        SCOPED_TRACE(std::string(c.name) +
                     (c.mode == zu::ConfinedWrite::REPLACE ? " replaced" : " added to"));
        const zu::FileWritten written = c.mode == zu::ConfinedWrite::REPLACE
                                            ? zu::writeWhole(data, c.name, "new")
                                            : zu::appendTo(data, c.name, "new");
        EXPECT_EQ(written.ok, c.error == nullptr);
        EXPECT_EQ(written.error, c.error ? "Cannot write " + shown(c.name) + ": " + c.error : "");
        if (!c.error)
        {
            EXPECT_EQ(zutest::readBytes(folder / c.name), c.expected);
            EXPECT_FALSE(fs::is_symlink(folder / c.name));
        }
        EXPECT_EQ(zutest::readBytes(outside), "outside");
        EXPECT_TRUE(fs::is_empty(outsideFolder));
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    fs::remove_all(outsideFolder);
}

// A replacement takes the name only when committed, whole; the old file stays as it was otherwise.
TEST_F(FileLayer, AReplacementTakesTheNameOnlyWhenCommitted)
{
    {
        zu::ConfinedWrite unfinished(data, "plain.txt", zu::ConfinedWrite::REPLACE);
        ASSERT_TRUE(unfinished);
        ASSERT_TRUE(unfinished.write("half"));
    }
    EXPECT_EQ(zutest::readBytes(folder / "plain.txt"), "plain");
    {
        zu::ConfinedWrite finished(data, "plain.txt", zu::ConfinedWrite::REPLACE);
        ASSERT_TRUE(finished.write("whole"));
        EXPECT_TRUE(finished.commit());
        EXPECT_FALSE(finished.commit()) << "once only";
    }
    EXPECT_EQ(zutest::readBytes(folder / "plain.txt"), "whole");
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

// What another writer does at the name between a replacement's open and its commit.
struct ReplacedMeanwhile
{
    const char* what;
    // What stands at the name when the write opens: a file, a link, or nothing.
    enum Standing
    {
        FILE,
        LINK,
        NOTHING,
    } standing;
    std::function<void(const fs::path& name)> meanwhile;
    bool written;
};

// A replacement takes the place of only the file it looked at when it opened (or nothing, where
// nothing stood): one put in its place since, or that file changed or removed, is left as it stands,
// the write failing with changed() set and nothing of it left beside the name.
TEST_F(FileLayer, AReplacementReplacesOnlyTheFileItLookedAt)
{
    const auto putFile = [](const fs::path& name)
    {
        zutest::writeBytes(name.string() + ".other", "another's");
        fs::rename(name.string() + ".other", name);
    };
    const ReplacedMeanwhile cases[] = {
        {"a file left as it was", ReplacedMeanwhile::FILE, [](const fs::path&) {}, true},
        {"a file replaced by another", ReplacedMeanwhile::FILE, putFile, false},
        {"a file changed in place", ReplacedMeanwhile::FILE,
         [](const fs::path& name) { std::ofstream(name, std::ios::app) << " and more"; }, false},
        {"a file removed", ReplacedMeanwhile::FILE, [](const fs::path& name) { fs::remove(name); }, false},
        {"nothing, and nothing put there", ReplacedMeanwhile::NOTHING, [](const fs::path&) {}, true},
        {"nothing, and a file put there", ReplacedMeanwhile::NOTHING, putFile, false},
        {"a link left as it was", ReplacedMeanwhile::LINK, [](const fs::path&) {}, true},
        {"a link replaced by a file", ReplacedMeanwhile::LINK, putFile, false},
    };
    const fs::path swaps = folder / "swaps";
    for (const ReplacedMeanwhile& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(swaps);
        fs::create_directories(swaps);
        const fs::path name = swaps / "a.txt";
        if (c.standing == ReplacedMeanwhile::FILE)
            zutest::writeBytes(name, "looked at");
        if (c.standing == ReplacedMeanwhile::LINK)
            fs::create_symlink(outside, name);
        const zu::DataFolder data = zu::DataFolder::openFolder(swaps.string());
        zu::ConfinedWrite replacement(data, "a.txt", zu::ConfinedWrite::REPLACE);
        ASSERT_TRUE(replacement.write("new"));
        c.meanwhile(name);
        const std::optional<std::string> there =
            fs::exists(fs::symlink_status(name)) ? std::optional(zutest::readBytes(name)) : std::nullopt;

        EXPECT_EQ(replacement.commit(), c.written) << replacement.error();
        EXPECT_EQ(replacement.changed(), !c.written);
        EXPECT_EQ(zutest::readBytes(name), c.written ? "new" : there.value_or(""));
        EXPECT_EQ(fs::exists(fs::symlink_status(name)), c.written || there.has_value());
        EXPECT_EQ(zutest::namesIn(swaps),
                  c.written || there ? std::vector<std::string>{"a.txt"} : std::vector<std::string>{})
            << "nothing of the write left beside the name";
        EXPECT_EQ(zutest::readBytes(outside), "outside");
    }
}

// A write told the file its caller read replaces only that one: one that stands at the name in its
// place when the write opens fails it at once, left as it is.
TEST_F(FileLayer, AReplacementOfTheFileReadFailsWhenAnotherStandsThere)
{
    const std::optional<zu::FileIdentity> read = zu::identityAt(data, "plain.txt");
    ASSERT_TRUE(read);
    for (const bool replaced : {false, true})
    {
        SCOPED_TRACE(replaced ? "replaced after the read" : "as read");
        if (replaced)
        {
            write("plain.new", "another's");
            fs::rename(folder / "plain.new", folder / "plain.txt");
        }
        const zu::FileWritten written =
            zu::writeWhole(data, "plain.txt", "new", zu::Access::SHARED, zu::ReplaceOnly{read});
        EXPECT_EQ(written.ok, !replaced) << written.error;
        EXPECT_EQ(written.changed, replaced);
        EXPECT_EQ(zutest::readBytes(folder / "plain.txt"), replaced ? "another's" : "new");
    }
    const zu::FileWritten first =
        zu::writeWhole(data, "first.txt", "new", zu::Access::SHARED, zu::ReplaceOnly{std::nullopt});
    EXPECT_TRUE(first.ok) << first.error;
    EXPECT_FALSE(
        zu::writeWhole(data, "first.txt", "newer", zu::Access::SHARED, zu::ReplaceOnly{std::nullopt}).ok)
        << "a file read as missing stands there now";
    EXPECT_EQ(zutest::readBytes(folder / "first.txt"), "new");
}

// A full disk (a file-size limit, in a child process so it holds nowhere else) fails the write with
// the system's reason naming the file, and the file at the name stays whole.
TEST_F(FileLayer, AFullDiskFailsTheWriteAndKeepsTheOldFile)
{
    zutest::ChildProcess child(
        [&](const zutest::ParentEnds& parent)
        {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit small{1024, 1024};
            setrlimit(RLIMIT_FSIZE, &small);
            const zu::FileWritten replaced = zu::writeWhole(data, "plain.txt", std::string(4096, 'y'));
            const zu::FileWritten appended = zu::appendTo(data, "plain.txt", std::string(4096, 'y'));
            parent.say("replaced: " + (replaced.ok ? std::string("ok") : replaced.error) +
                       "; appended: " + (appended.ok ? std::string("ok") : appended.error));
            return 0;
        });
    const zutest::ChildEnd& end = child.end();
    ASSERT_TRUE(end.exitedWith(0)) << "the writing process " << end.why << ", having said: " << end.said;
    const std::string tooLarge = "Cannot write " + shown("plain.txt") + ": File too large";
    EXPECT_EQ(end.said, "replaced: " + tooLarge + "; appended: " + tooLarge);
    EXPECT_EQ(zutest::readBytes(folder / "plain.txt").substr(0, 5), "plain");
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

// A failing disk's flush of a folder after a rename (EIO from the kernel for that folder's
// descriptor, in a process of the case's own) fails the write, the file's, the folder's and a
// rename's, saying that what was renamed is in place but may not survive a power cut.
TEST_F(FileLayer, AFolderFlushThatFailsAfterARenameFailsTheWrite)
{
    const zutest::FlushRun run = zutest::withFailingFlush(
        data.descriptor(),
        [&]
        {
            const auto told = [](const zu::FileWritten& written)
            { return written.error + (written.inPlace ? " (in place)" : "") + "\n"; };
            std::string said = told(zu::writeWhole(data, "plain.txt", "new"));
            zu::FolderWrite session(data, "session");
            zu::writeWhole(session.folder(), "a.json", "a");
            said += told(session.commit("session"));
            std::string renamed;
            said += std::to_string(zu::renameEntry(data, "sub/deeper/inner.txt", "moved.txt", &renamed)) +
                    " " + renamed;
            return said;
        });
    if (!run.unavailable.empty())
        GTEST_SKIP() << run.unavailable;
    ASSERT_EQ(run.failed, "");
    const std::string notDurable = ": Input/output error; it is in place but may not survive a power cut";
    EXPECT_EQ(run.said, "Cannot write " + shown("plain.txt") + notDurable + " (in place)\n" +
                            "Cannot write " + shown("session") + notDurable + " (in place)\n" +
                            "0 Cannot rename " + shown("sub/deeper/inner.txt") + notDurable);
    EXPECT_EQ(zutest::readBytes(folder / "plain.txt"), "new");
    EXPECT_EQ(zutest::readBytes(folder / "session" / "a.json"), "a");
    EXPECT_EQ(zutest::readBytes(folder / "moved.txt"), "inner");
}

// A folder made on the way is on the disk before anything is written in it: its parent is flushed,
// and when that flush fails the write fails naming both, nothing written below it. A folder that
// stands already needs no flush.
TEST_F(FileLayer, AMadeFoldersParentIsFlushed)
{
    const zutest::FlushRun run = zutest::withFailingFlush(
        data.descriptor(),
        [&]
        {
            const zu::FileWritten made = zu::writeWhole(data, "new/deeper/made.txt", "new");
            const zu::FileWritten there = zu::writeWhole(data, "sub/deeper/made.txt", "new");
            return made.error + "\n" + (there ? "written" : there.error);
        });
    if (!run.unavailable.empty())
        GTEST_SKIP() << run.unavailable;
    ASSERT_EQ(run.failed, "");
    const std::string root = folder.string() + "/";
    EXPECT_EQ(run.said, "Cannot write " + shown("new/deeper/made.txt") + ": cannot flush " + root +
                            " after making " + root + "new: Input/output error\nwritten");
    EXPECT_FALSE(fs::exists(folder / "new" / "deeper"));

    const zutest::FlushRun created = zutest::withFailingFlush(
        -1,
        [&]
        {
            const zu::DataFolder made = zu::DataFolder::createFolder(root + "made/inner");
            const zu::DataFolder there = zu::DataFolder::createFolder(root + "sub/deeper");
            return made.failure() + (made ? " (opened)" : "") + "\n" + (there ? "opened" : "not opened");
        });
    ASSERT_EQ(created.failed, "");
    EXPECT_EQ(created.said,
              "cannot flush " + root + " after making " + root + "made: Input/output error\nopened");
}

// A replacement keeps who may read the file it replaces (a settings file the user made theirs
// alone stays so); a private file is the user's alone, also when the file it replaces was not; a
// new file has the mode the umask leaves.
TEST_F(FileLayer, AReplacementKeepsWhoMayReadTheFileItReplaces)
{
    const mode_t mask = umask(022);
    const struct
    {
        const char* what;
        int before; // -1: no file at the name
        zu::Access access;
        mode_t after;
    } cases[] = {
        {"the user's alone", 0600, zu::Access::SHARED, 0600},
        {"read-only for all", 0444, zu::Access::SHARED, 0444},
        {"the group's too", 0664, zu::Access::SHARED, 0664},
        {"private over a shared one", 0644, zu::Access::PRIVATE, 0600},
        {"private over a read-only one", 0400, zu::Access::PRIVATE, 0400},
        {"new, shared", -1, zu::Access::SHARED, 0644},
        {"new, private", -1, zu::Access::PRIVATE, 0600},
    };
    for (const auto& c : cases)
    {
        fs::remove(folder / "kept.txt");
        if (c.before >= 0)
        {
            write("kept.txt", "before");
            ASSERT_EQ(chmod((folder / "kept.txt").c_str(), static_cast<mode_t>(c.before)), 0);
        }
        EXPECT_TRUE(zu::writeWhole(data, "kept.txt", "after", c.access)) << c.what;
        struct stat info;
        ASSERT_EQ(stat((folder / "kept.txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.after) << c.what;
        EXPECT_EQ(zutest::readBytes(folder / "kept.txt"), "after") << c.what;
    }
    umask(mask);
}

// A lock file is made in its folder and nowhere else: a link at its name (dangling or not) or
// something that is no file is refused and never makes, opens or empties its target; a second name
// of a file outside is removed, held, and a fresh lock file taken at the name, the file outside left
// as it was.
TEST_F(FileLayer, ALockFileIsNeverOpenedThroughALink)
{
    const fs::path target = folder.parent_path() / (folder.filename().string() + ".made");
    fs::remove(target);
    fs::create_symlink(target, folder / "dangling.lock");
    fs::create_hard_link(outside, folder / "hard.lock");
    const struct
    {
        const char* name;
        Confinement refusal;
        const char* reason;
    } cases[] = {
        {"dangling.lock", Confinement::LINKED_NAME, "a link stands at its name"},
        {"out.txt", Confinement::LINKED_NAME, "a link stands at its name"},
        {"pipe", Confinement::NOT_REGULAR_FILE, "not a regular file"},
        {"sub", Confinement::NOT_REGULAR_FILE, "not a regular file"},
        {"sub/x.lock", Confinement::MISSING, "Invalid argument"},
    };
    for (const auto& c : cases)
    {
        const zu::LockFile lock(data, c.name, zu::LockKind::EXCLUSIVE, {});
        EXPECT_EQ(bool(lock), c.reason[0] == '\0') << c.name;
        EXPECT_EQ(lock.refusal(), c.refusal) << c.name;
        EXPECT_EQ(lock.reason(), c.reason) << c.name;
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(zutest::readBytes(outside), "outside");
    // Held, a second name is replaced; where the file system keeps no locks nothing is held.
    if (!zutest::locksKept(folder))
        GTEST_SKIP() << "the file system of " << folder << " keeps no locks";
    for (const zu::LockFileLife life : {zu::LockFileLife::WHILE_HELD, zu::LockFileLife::KEPT})
    {
        if (!fs::exists(folder / "hard.lock"))
            fs::create_hard_link(outside, folder / "hard.lock");
        {
            const zu::LockFile lock(data, "hard.lock", zu::LockKind::EXCLUSIVE, {}, life);
            EXPECT_TRUE(lock);
            EXPECT_EQ(fs::hard_link_count(outside), 1u) << "the second name was removed";
            EXPECT_EQ(fs::hard_link_count(folder / "hard.lock"), 1u);
        }
        EXPECT_EQ(fs::exists(folder / "hard.lock"), life == zu::LockFileLife::KEPT);
        EXPECT_EQ(zutest::readBytes(outside), "outside");
    }
}

// A lock is taken as a network home's client takes it: exclusive only on a file open for writing,
// shared only on one open for reading, so that what holds here holds there; a file system that
// keeps no locks says so. Opens of one file exclude each other within one process too, and a wait
// hears its caller.
TEST_F(FileLayer, ALockIsTakenOnlyAsANetworkHomeAllowsIt)
{
    const bool kept = zutest::locksKept(folder);
    const zu::LockTry::Outcome held = kept ? zu::LockTry::HELD : zu::LockTry::NO_LOCKS;
    const auto openAs = [&](const char* name, int access)
    { return zu::FileDescriptor(open((folder / name).c_str(), access | O_CREAT | O_CLOEXEC, 0600)); };
    const zu::FileDescriptor folderItself(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const struct
    {
        const char* what;
        int descriptor;
        zu::LockKind kind;
        zu::LockTry::Outcome outcome;
    } cases[] = {
        {"a folder's descriptor, exclusive", folderItself.get(), zu::LockKind::EXCLUSIVE,
         zu::LockTry::FAILED},
        {"read only, exclusive", openAs("r.lock", O_RDONLY).release(), zu::LockKind::EXCLUSIVE,
         zu::LockTry::FAILED},
        {"write only, shared", openAs("w.lock", O_WRONLY).release(), zu::LockKind::SHARED,
         zu::LockTry::FAILED},
        {"read only, shared", openAs("r2.lock", O_RDONLY).release(), zu::LockKind::SHARED, held},
        {"read and write, exclusive", openAs("rw.lock", O_RDWR).release(), zu::LockKind::EXCLUSIVE, held},
    };
    for (const auto& c : cases)
    {
        const zu::LockTry lock = zu::tryLock(c.descriptor, c.kind);
        EXPECT_EQ(lock.outcome, c.outcome) << c.what;
        if (c.outcome == zu::LockTry::FAILED)
        {
            EXPECT_EQ(lock.error, EBADF) << c.what;
        }
        if (c.descriptor != folderItself.get())
            close(c.descriptor);
    }

    zu::LockFile first(data, "held.lock", zu::LockKind::EXCLUSIVE, {});
    if (!kept)
    {
        EXPECT_EQ(first.state().outcome, zu::LockTry::NO_LOCKS);
        EXPECT_EQ(first.reason(), std::strerror(ENOLCK));
        GTEST_SKIP() << zutest::noLocksKept << ": no lock is held to wait for";
    }
    ASSERT_TRUE(first) << first.reason();
    const zu::LockFile second(data, "held.lock", zu::LockKind::SHARED,
                              {std::chrono::milliseconds(50), std::chrono::milliseconds(1), {}, {}});
    EXPECT_EQ(second.state().outcome, zu::LockTry::BUSY);
    EXPECT_EQ(second.reason(), "another process holds it");
    // The wait hears its caller before its next try, and the caller may end it there; the bound is a
    // watchdog here, so that a loaded machine's first try, however slow, is not the wait's last.
    int tries = 0;
    const zu::LockWait heard{std::chrono::minutes(2),
                             std::chrono::milliseconds(1),
                             [&]
                             {
                                 ++tries;
                                 throw std::runtime_error("cancelled");
                             },
                             {}};
    EXPECT_THROW(zu::LockFile(data, "held.lock", zu::LockKind::EXCLUSIVE, heard), std::runtime_error);
    EXPECT_EQ(tries, 1) << "the wait heard its caller";
    first.release();
    EXPECT_TRUE(zu::LockFile(data, "held.lock", zu::LockKind::EXCLUSIVE, {}));
    const zu::LockFile refused(data, "pipe", zu::LockKind::EXCLUSIVE, {});
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.reason(), zu::refusalReason(Confinement::NOT_REGULAR_FILE));
}

// A folder's names are removed and set aside at its descriptor: a tree goes without following a
// link out of it, and a name set aside never replaces what stands at the new name.
TEST_F(FileLayer, NamesAreRemovedAndSetAsideWithinTheFolder)
{
    const fs::path outsideFolder = folder.parent_path() / (folder.filename().string() + ".kept");
    fs::remove_all(outsideFolder);
    zutest::writeBytes(outsideFolder / "keep.txt", "keep");
    fs::create_directories(folder / "tree" / "deeper");
    write("tree/deeper/file.txt", "x");
    fs::create_symlink(outsideFolder, folder / "tree" / "deeper" / "link");
    EXPECT_TRUE(zu::removeTree(data, "tree"));
    EXPECT_FALSE(fs::exists(folder / "tree"));
    EXPECT_EQ(zutest::readBytes(outsideFolder / "keep.txt"), "keep");
    EXPECT_TRUE(zu::removeTree(data, "tree")) << "gone already";

    write("a.txt", "a");
    write("a.txt.broken", "earlier");
    std::string error;
    EXPECT_FALSE(zu::renameAside(data, "a.txt", "a.txt.broken", &error));
    EXPECT_EQ(error, "Cannot rename " + shown("a.txt") + ": File exists");
    EXPECT_EQ(zutest::readBytes(folder / "a.txt.broken"), "earlier");
    EXPECT_TRUE(zu::renameAside(data, "a.txt", "a.txt.2.broken"));
    EXPECT_EQ(zutest::readBytes(folder / "a.txt.2.broken"), "a");
    EXPECT_FALSE(zu::renameEntry(data, "../a", "b"));

    // Below a folder of its own, the last step alone is acted on: a link on the way out is refused.
    write("sub/deeper/b.txt", "b");
    EXPECT_TRUE(zu::renameAside(data, "sub/deeper/b.txt", "sub/deeper/b.txt.broken"));
    EXPECT_EQ(zutest::readBytes(folder / "sub/deeper/b.txt.broken"), "b");
    fs::create_symlink(outsideFolder, folder / "kept");
    EXPECT_FALSE(zu::renameAside(data, "kept/keep.txt", "kept/keep.txt.broken"));
    EXPECT_FALSE(zu::removeEntry(data, "kept/keep.txt"));
    EXPECT_FALSE(zu::entryInfo(data, "kept/keep.txt"));
    EXPECT_EQ(zutest::readBytes(outsideFolder / "keep.txt"), "keep");

    const auto info = zu::entryInfo(data, "out.txt");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, zu::EntryKind::LINK);
    EXPECT_TRUE(zu::removeEntry(data, "out.txt"));
    EXPECT_EQ(zutest::readBytes(outside), "outside");
    fs::remove_all(outsideFolder);
}

// A broken file goes aside under a name nothing else has, whatever kind of entry it is but a
// folder; a link goes itself, never what it leads to.
TEST_F(FileLayer, ABrokenFileIsSetAsideUnderAFreeName)
{
    write("a.txt.broken", "earlier");
    const struct
    {
        const char* name;
        const char* aside;
    } cases[] = {
        {"a.txt", "a.txt.2.broken"},
        {"out.txt", "out.txt.broken"},
        {"pipe", "pipe.broken"},
        {"sub/deeper/inner.txt", "sub/deeper/inner.txt.broken"},
        {"sub", ""},
        {"missing.txt", ""},
        {"../escape.txt", ""},
    };
    write("a.txt", "a");
    for (const auto& c : cases)
        EXPECT_EQ(zu::setAside(data, c.name), c.aside) << c.name;
    EXPECT_EQ(zutest::readBytes(folder / "a.txt.broken"), "earlier");
    EXPECT_EQ(zutest::readBytes(folder / "a.txt.2.broken"), "a");
    EXPECT_TRUE(fs::is_symlink(folder / "out.txt.broken"));
    EXPECT_EQ(zutest::readBytes(outside), "outside");
    EXPECT_TRUE(fs::is_directory(folder / "sub"));
}

// A name left by a write, and whether the sweep removes it.
struct LeftoverCase
{
    std::string name;
    bool removed;
};

// Plants a working folder as an ended writer leaves it: its files and its free lock file beside it.
void plantWorkingFolder(const fs::path& path, const std::string& file)
{
    zutest::writeBytes(path / file, "half");
    zutest::writeBytes(path.string() + zu::workingLockEnd, "");
}

bool namesEqual(std::vector<std::string> removed, std::vector<std::string> expected)
{
    std::sort(removed.begin(), removed.end());
    std::sort(expected.begin(), expected.end());
    return removed == expected;
}

// What an ended writer left beside a name goes, and the sweep names each; what a running writer
// is making stays (its lock is held), and so does every other name: another file's, one whose id
// no process can have, a link (never proved a writer's file).
TEST_F(FileLayer, AnEndedWritersLeftoversAreRemoved)
{
    // Where the file system keeps no locks no writer can be proved ended: what writers leave stays.
    const bool kept = zutest::locksKept(folder);
    const std::string gone = std::to_string(zutest::endedProcess());
    zu::ConfinedWrite running(data, "plain.txt", zu::ConfinedWrite::REPLACE);
    ASSERT_TRUE(running.write("running"));
    const LeftoverCase cases[] = {
        {".plain.txt." + gone + ".1.part", true},
        {".plain.txt." + gone + ".27.part", true},
        {".plain.txt.1.1.part", true},
        {".plain.txt." + gone + ".part", false},
        {".plain.txt.x" + gone + ".1.part", false},
        {"plain.txt." + gone + ".1.part", false},
        {".other.txt." + gone + ".1.part", false},
        {".plain.txt." + gone + ".1.partial", false},
        {".plain.txt.1234567890.1.part", false},
        {".plain.txt.4194304.1.part", false},
        {".plain.txt.0" + gone + ".1.part", false},
    };
    for (const auto& c : cases)
        write(c.name, "half");
    fs::create_symlink(outside, folder / (".plain.txt." + gone + ".2.part"));
    write("sub/deeper/.inner.txt." + gone + ".1.part", "half");

    std::vector<std::string> expected;
    for (const auto& c : cases)
        if (c.removed && kept)
            expected.push_back(shown(c.name));
    EXPECT_TRUE(namesEqual(zu::removeLeftoverWrites(data, "plain.txt"), expected));
    for (const auto& c : cases)
        EXPECT_EQ(!fs::exists(folder / c.name), c.removed && kept) << c.name;
    EXPECT_TRUE(fs::is_symlink(folder / (".plain.txt." + gone + ".2.part")));
    EXPECT_EQ(zutest::readBytes(outside), "outside");
    EXPECT_EQ(zu::removeLeftoverWrites(data, "sub/deeper/inner.txt"),
              kept ? std::vector<std::string>{shown("sub/deeper/.inner.txt." + gone + ".1.part")}
                   : std::vector<std::string>{});
    EXPECT_TRUE(running.commit()) << running.error();
    EXPECT_EQ(zutest::readBytes(folder / "plain.txt"), "running");
}

// What ended writers left in a folder goes for the names the caller writes: a folder with everything
// in it through its free lock file, and such a lock file alone (its writer ended after the rename
// that placed its folder). A running writer's folder, a folder without its lock file and every
// other name stay.
TEST_F(FileLayer, EveryEndedWritersLeftoversInAFolderAreRemoved)
{
    if (!zutest::locksKept(folder))
        GTEST_SKIP() << "the file system of " << folder << " keeps no locks: no writer can be proved ended";
    const std::string gone = std::to_string(zutest::endedProcess());
    const zu::FolderWrite running(data, "session");
    ASSERT_TRUE(running);
    const std::string lock = zu::workingLockEnd;
    const LeftoverCase cases[] = {
        {".plain.txt." + gone + ".1.part", true},
        {".a.b.c." + gone + ".4.part", true},
        {".session." + gone + ".2.part/", true},
        {".session." + gone + ".2.part" + lock, true},
        {".session." + gone + ".3.part/", true},
        {".session." + gone + ".3.part" + lock, true},
        {".session." + gone + ".5.part" + lock, true},
        {".session." + gone + ".4.part/a.json", false},
        {".plain.txt." + gone + ".part", false},
        {"." + gone + ".1.part", false},
        {"sub/deeper/.inner.txt." + gone + ".1.part", false},
        {".other." + gone + ".1.part", false},
        {".other." + gone + ".1.part" + lock, false},
    };
    for (const auto& c : cases)
        if (c.name.back() != '/')
            write(c.name, c.name.size() > lock.size() && c.name.substr(c.name.size() - lock.size()) == lock
                              ? ""
                              : "half");
    plantWorkingFolder(folder / (".session." + gone + ".2.part"), "a.json");
    plantWorkingFolder(folder / (".session." + gone + ".3.part"),
                       "." + std::string("a.json.") + gone + ".1.part");
    fs::create_symlink(outside, folder / (".link." + gone + ".1.part"));

    const std::vector<std::string> expected = {
        shown(".plain.txt." + gone + ".1.part"), shown(".a.b.c." + gone + ".4.part"),
        shown(".session." + gone + ".2.part"), shown(".session." + gone + ".3.part"),
        shown(".session." + gone + ".5.part" + lock)};
    const auto ours = [](const std::string& stem, zu::EntryKind) { return stem != "other"; };
    EXPECT_TRUE(namesEqual(zu::removeLeftoverWrites(data, ours), expected));
    for (const auto& c : cases)
        EXPECT_EQ(!fs::exists(folder / c.name), c.removed) << c.name;
    EXPECT_TRUE(fs::exists(running.folder().path())) << "a running writer's";
    EXPECT_TRUE(fs::is_symlink(folder / (".link." + gone + ".1.part")));
    EXPECT_EQ(zutest::readBytes(outside), "outside");
    EXPECT_EQ(zutest::readBytes(folder / "plain.txt"), "plain");
}

// A folder written whole takes its name by one rename when committed, never over what stands there
// (a folder, a file, a link), and holds its files alone: its lock file goes with the commit. One
// not committed goes with its files.
TEST_F(FileLayer, AFolderWriteTakesOnlyAFreeNameAndOnlyWhenCommitted)
{
    std::string unfinishedPath;
    {
        const zu::FolderWrite unfinished(data, "session");
        ASSERT_TRUE(unfinished);
        ASSERT_TRUE(zu::writeWhole(unfinished.folder(), "a.json", "half"));
        unfinishedPath = unfinished.folder().path();
        EXPECT_EQ(fs::path(unfinishedPath).parent_path().parent_path(), folder);
    }
    EXPECT_FALSE(fs::exists(unfinishedPath));

    zu::FolderWrite first(data, "session");
    ASSERT_TRUE(zu::writeWhole(first.folder(), "a.json", "first"));
    ASSERT_TRUE(zu::writeWhole(first.folder(), "a.json", "first, again"));
    EXPECT_TRUE(first.commit("session"));
    zu::FolderWrite second(data, "session");
    ASSERT_TRUE(zu::writeWhole(second.folder(), "a.json", "second"));
    for (const std::string taken : {"session", "sub", "plain.txt", "out.txt"})
    {
        const zu::FileWritten committed = second.commit(taken);
        EXPECT_FALSE(committed) << taken;
        EXPECT_EQ(committed.code, EEXIST) << taken;
        EXPECT_FALSE(committed.inPlace) << taken;
        EXPECT_NE(committed.error.find(": File exists"), std::string::npos) << committed.error;
    }
    EXPECT_TRUE(second.commit("session.2"));
    EXPECT_FALSE(second.commit("session.3")) << "once only";
    EXPECT_EQ(zutest::readBytes(folder / "session" / "a.json"), "first, again");
    EXPECT_EQ(zutest::readBytes(folder / "session.2" / "a.json"), "second");
    for (const char* committed : {"session", "session.2"})
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder / committed))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"a.json"}) << committed;
    }
    EXPECT_EQ(zutest::readBytes(folder / "plain.txt"), "plain");
    EXPECT_EQ(zutest::readBytes(outside), "outside");
    for (const auto& entry : fs::directory_iterator(folder))
    {
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        EXPECT_NE(entry.path().extension(), ".lock") << entry.path();
    }
    EXPECT_FALSE(zu::FolderWrite(data, "sub/session")) << "a name of the folder itself";
}

// A scratch folder is the user's alone and goes with everything in it.
TEST_F(FileLayer, AScratchFolderIsPrivateAndGoesWithItsFiles)
{
    std::string path;
    {
        const zu::ScratchFolder scratch(data, "settings");
        ASSERT_TRUE(scratch);
        path = scratch.path();
        ASSERT_TRUE(zu::writeWhole(scratch.folder(), "inner/file.txt", "x"));
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
