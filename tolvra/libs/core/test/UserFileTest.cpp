#include "zu/UserFile.h"

#include "zu/FileRead.h"
#include "zu/FileWrite.h"
#include "zu/testing/FifoWatchdog.h"
#include "zu/testing/Scratch.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zu::Confinement;
using zu::UserFile;

namespace
{

// A user's configuration folder with the settings' name in it, and the dotfiles folder beside it
// where a link may lead.
class FileLayerUserFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = zutest::scratchFolder();
        fs::create_directories(root / "config");
        fs::create_directories(root / "dotfiles");
        config = zu::DataFolder::openFolder((root / "config").string());
    }

    void link(const std::string& text, const fs::path& at) const { fs::create_symlink(text, at); }
    std::string real(const std::string& path) const { return fs::canonical(root).string() + "/" + path; }

    fs::path root;
    zu::DataFolder config;
};

// Where the name leads: to itself when no link stands there; through a link, or a chain of them,
// to a regular file of the user's, the links on the way to its folder followed; never to anything
// else, which is refused with what it is.
TEST_F(FileLayerUserFile, ALinkIsFollowedOnlyToARegularFileOfTheUsers)
{
    zutest::writeBytes(root / "dotfiles" / "kept.conf", "kept");
    zutest::writeBytes(root / "config" / "plain.conf", "plain");
    ASSERT_EQ(mkfifo((root / "dotfiles" / "pipe").c_str(), 0600), 0);
    fs::create_directories(root / "dotfiles" / "folder");
    link("../dotfiles/kept.conf", root / "config" / "relative.conf");
    link((root / "dotfiles" / "kept.conf").string(), root / "config" / "absolute.conf");
    link("dotfiles", root / "linkedFolder");
    link("../linkedFolder/kept.conf", root / "config" / "throughAFolder.conf");
    link("relative.conf", root / "config" / "chain.conf");
    link("plain.conf", root / "config" / "beside.conf");
    link("../dotfiles/pipe", root / "config" / "pipe.conf");
    link("../dotfiles/folder", root / "config" / "folder.conf");
    link("../dotfiles/folder/", root / "config" / "slash.conf");
    link("../dotfiles/missing.conf", root / "config" / "dangling.conf");
    link("../nowhere/missing.conf", root / "config" / "noFolder.conf");
    link("loop.conf", root / "config" / "loop.conf");
    struct Case
    {
        const char* name;
        UserFile::Outcome outcome;
        // Where it stands (LINKED), or what a refused link leads to.
        std::string found;
    };
    const Case cases[] = {
        {"plain.conf", UserFile::AT_ITS_NAME, ""},
        {"missing.conf", UserFile::AT_ITS_NAME, ""},
        {"relative.conf", UserFile::LINKED, real("dotfiles/kept.conf")},
        {"absolute.conf", UserFile::LINKED, real("dotfiles/kept.conf")},
        {"throughAFolder.conf", UserFile::LINKED, real("dotfiles/kept.conf")},
        {"chain.conf", UserFile::LINKED, real("dotfiles/kept.conf")},
        {"beside.conf", UserFile::LINKED, real("config/plain.conf")},
        {"pipe.conf", UserFile::REFUSED, "it is a link to a FIFO"},
        {"folder.conf", UserFile::REFUSED, "it is a link to a folder"},
        {"slash.conf", UserFile::REFUSED, "it is a link to a folder"},
        {"dangling.conf", UserFile::REFUSED, "it is a link to nothing"},
        {"noFolder.conf", UserFile::REFUSED, "it is a link to nothing"},
        {"loop.conf", UserFile::REFUSED, "it is a link to a chain of more than 40 links"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UserFile found = zu::findUserFile(config, c.name);
        EXPECT_EQ(found.outcome, c.outcome);
        if (c.outcome == UserFile::LINKED)
        {
            EXPECT_EQ(found.shownTarget, c.found);
            zu::ConfinedFile opened = zu::openUserFile(found);
            EXPECT_EQ(zu::readWhole(opened, c.name, {64, {}, true}).bytes,
                      c.found.find("kept") != std::string::npos ? "kept" : "plain");
        }
        if (c.outcome == UserFile::REFUSED)
        {
            EXPECT_EQ(found.reason, c.found);
            UserFile opened = found;
            EXPECT_EQ(zu::openUserFile(opened).outcome, Confinement::MISSING) << "nothing opens";
            EXPECT_EQ(opened.reason, c.found);
        }
        if (c.outcome == UserFile::AT_ITS_NAME)
        {
            EXPECT_EQ(found.name, c.name);
            EXPECT_EQ(found.folder.descriptor(), config.descriptor()) << "the name's own folder";
        }
    }

    // Another user's file is no file of the user's, at a link's end as at the name itself; root's
    // may be (a home a system manages). Another user's file at the name opens no more than a link
    // to one.
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's file needs root to be made";
    for (const unsigned owner : {65534u, 0u})
    {
        SCOPED_TRACE(owner);
        const bool others = owner != 0;
        zutest::writeBytes(root / "dotfiles" / "owned.conf", "owned");
        zutest::writeBytes(root / "config" / "ownedHere.conf", "owned");
        ASSERT_EQ(chown((root / "dotfiles" / "owned.conf").c_str(), owner, owner), 0);
        ASSERT_EQ(chown((root / "config" / "ownedHere.conf").c_str(), owner, owner), 0);
        if (!fs::is_symlink(root / "config" / "owned.conf"))
            link("../dotfiles/owned.conf", root / "config" / "owned.conf");
        const UserFile linked = zu::findUserFile(config, "owned.conf");
        EXPECT_EQ(linked.outcome, others ? UserFile::REFUSED : UserFile::LINKED);
        EXPECT_EQ(linked.reason, others ? "it is a link to a file of another user" : "");
        UserFile here = zu::findUserFile(config, "ownedHere.conf");
        EXPECT_EQ(here.outcome, others ? UserFile::REFUSED : UserFile::AT_ITS_NAME);
        EXPECT_EQ(here.reason, others ? "it is a file of another user" : "");
        EXPECT_EQ(zu::openUserFile(here).outcome, others ? Confinement::MISSING : Confinement::OPENED);
    }
}

// The file found is opened without following a link that stands at its name now, never blocks on
// a FIFO, and says which file it opened; a write replaces it whole where it stands, the link kept.
TEST_F(FileLayerUserFile, TheFileFoundOpensUnfollowedAndIsReplacedWhereItStands)
{
    zutest::writeBytes(root / "dotfiles" / "kept.conf", "kept");
    link("../dotfiles/kept.conf", root / "config" / "settings.conf");
    UserFile found = zu::findUserFile(config, "settings.conf");
    ASSERT_EQ(found.outcome, UserFile::LINKED);
    std::optional<zu::FileIdentity> identity;
    EXPECT_EQ(zu::openUserFile(found, &identity).outcome, Confinement::OPENED);
    EXPECT_EQ(found.outcome, UserFile::LINKED);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity, zu::identityAt(found.folder, found.name));
    EXPECT_NE(identity, zu::identityAt(config, "settings.conf")) << "the link itself is another entry";

    ASSERT_TRUE(zu::writeWhole(found.folder, found.name, "replaced"));
    EXPECT_EQ(zutest::readBytes(root / "dotfiles" / "kept.conf"), "replaced");
    EXPECT_EQ(fs::read_symlink(root / "config" / "settings.conf"), "../dotfiles/kept.conf");
    EXPECT_NE(zu::identityAt(found.folder, found.name), identity) << "a new file in its place";
}

// What was put at the name since the look is judged as the look judges it: in place of the file a
// link led to, anything but a regular file of the user's refuses the link, with the look's words
// for it and what the look showed it leads to; where the look found no link, a link now is refused,
// and so is another user's file; a FIFO at its own name is no regular file. Nothing opens, and the
// open never hangs on a FIFO.
TEST_F(FileLayerUserFile, WhatWasPutInPlaceSinceTheLookIsJudgedAsTheLookJudgesIt)
{
    struct Case
    {
        const char* kind;
        // Puts it at the path in place of what stood there.
        std::function<bool(const fs::path& at)> put;
        // Whether the name the look saw was a link.
        bool linked;
        Confinement outcome;
        // The reason of a refused link; empty when the file found stays as it was.
        std::string reason;
    };
    const auto fifo = [](const fs::path& at) { return mkfifo(at.c_str(), 0600) == 0; };
    const auto aLink = [](const fs::path& at)
    {
        fs::create_symlink("elsewhere.conf", at);
        return true;
    };
    const auto othersFile = [](const fs::path& at)
    {
        zutest::writeBytes(at, "owned");
        return geteuid() == 0 && chown(at.c_str(), 65534, 65534) == 0;
    };
    const Case cases[] = {
        {"AFifoInPlaceOfTheTarget", fifo, true, Confinement::MISSING, "it is a link to a FIFO"},
        {"ALinkInPlaceOfTheTarget", aLink, true, Confinement::MISSING,
         "it is a link to a link made while it was read"},
        {"NothingInPlaceOfTheTarget", [](const fs::path&) { return true; }, true, Confinement::MISSING,
         "it is a link to nothing"},
        {"AFolderInPlaceOfTheTarget", [](const fs::path& at) { return fs::create_directory(at); }, true,
         Confinement::MISSING, "it is a link to a folder"},
        {"AnotherUsersFileInPlaceOfTheTarget", othersFile, true, Confinement::MISSING,
         "it is a link to a file of another user"},
        {"ALinkAtTheNameFoundWithout", aLink, false, Confinement::MISSING,
         "it became a link while it was read"},
        {"AnotherUsersFileAtTheNameFoundWithout", othersFile, false, Confinement::MISSING,
         "it is a file of another user"},
        {"AFifoAtTheNameFoundWithout", fifo, false, Confinement::NOT_REGULAR_FILE, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const fs::path at = c.linked ? root / "dotfiles" / "kept.conf" : root / "config" / "plain.conf";
        fs::remove_all(root / "config" / "settings.conf");
        zutest::writeBytes(at, "kept");
        if (c.linked)
            link("../dotfiles/kept.conf", root / "config" / "settings.conf");
        UserFile found = zu::findUserFile(config, c.linked ? "settings.conf" : "plain.conf");
        ASSERT_EQ(found.outcome, c.linked ? UserFile::LINKED : UserFile::AT_ITS_NAME);
        const std::string shown = found.shownTarget;
        fs::remove(at);
        if (!c.put(at))
        {
            fs::remove_all(at);
            continue;
        }
        std::optional<zu::FileIdentity> identity;
        Confinement outcome = Confinement::OPENED;
        EXPECT_TRUE(
            zutest::endsWithoutHanging([&] { outcome = zu::openUserFile(found, &identity).outcome; }, {at}))
            << "the open hung on a FIFO";
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(found.outcome, c.reason.empty() ? UserFile::AT_ITS_NAME : UserFile::REFUSED);
        EXPECT_EQ(found.reason, c.reason);
        EXPECT_EQ(found.shownTarget, shown) << "where the look showed it leads";
        EXPECT_EQ(identity, zu::identityAt(found.folder, found.name)) << "what was refused";
        fs::remove_all(at);
    }
}

} // namespace
