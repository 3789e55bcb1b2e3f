#include "qtuimodule/common/services/ConsentMarkers.h"
#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/SettingsStore.h"
#include "qtuimodule/common/services/UserFiles.h"
#include "qtuimodule/common/test/UserFilesSupport.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/gui/OwnMounts.h"
#include "zu/FileWrite.h"
#include "zu/testing/FileGate.h"
#include "zu/testing/LocksKept.h"
#include "zu/testing/NoTracing.h"
#include "zu/testing/Processes.h"
#include "zu/testing/TracedRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using QtUI::SettingsStore;
using namespace userfiles;

namespace
{

// Settings that would show if the file were read: the last synchronisation "planted".
const QByteArray kPlanted = "[General]\nlastSynced=planted\n";

QString masked(const QString& path)
{
    return QtUI::HostFolders::maskHomePath(path);
}

// Which file stands at a path, the link itself for a link.
ino_t inodeOf(const QString& path)
{
    struct stat info;
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// The settings file of the case's own home, and the folder of its dotfiles beside the
// configuration, where a dotfile manager keeps the user's files and links them into place.
class UserHomes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TearDown();
        // A setting stored clears what the settings told so far, as for a case of a process of its
        // own.
        ASSERT_TRUE(QDir().mkpath(folder));
        startLog = logOf([] { ASSERT_TRUE(SettingsStore::setValue("case", "started")); });
        TearDown();
        for (const QString& made : {folder, dotfiles})
            ASSERT_TRUE(QDir().mkpath(made));
    }
    void TearDown() override
    {
        for (const QString& made : {folder, dotfiles})
            QDir(made).removeRecursively();
        for (const QString& link : {middle, keptFolder})
            QFile::remove(link);
    }

    // What the settings echo to the log while work runs.
    static std::string logOf(const std::function<void()>& work)
    {
        testing::internal::CaptureStdout();
        work();
        return testing::internal::GetCapturedStdout();
    }

    // The consent given, its file then moved into the dotfiles as a dotfile manager adopts it.
    void adoptConsentIntoDotfiles() const
    {
        QtUI::ConsentMarkers consent;
        ASSERT_TRUE(consent.give("eula") && consent.give("privacy"));
        ASSERT_TRUE(QFile::rename(file, target));
    }

    static bool consentGiven()
    {
        const QtUI::ConsentMarkers consent;
        return consent.isGiven("eula") && consent.isGiven("privacy");
    }

    // A store of lastSynced in a traced process, during which another writer acts once: at the entry
    // of the first call of the store that at picks (the tracer holds it there), swap puts something
    // at the target, answering false where it cannot.
    struct StoreWhileSwapped
    {
        zutest::TracedRun run;
        bool put = true;
        // What was put there; 0 while at picked no call.
        ino_t swapped = 0;
        // What said made of whether the store stored and of what it logged.
        std::string report;
    };
    StoreWhileSwapped
    storeWhileSwapped(const std::function<bool(pid_t child, const __ptrace_syscall_info& call)>& at,
                      const std::function<bool()>& swap,
                      const std::function<QString(bool stored, const QString& log)>& said) const
    {
        StoreWhileSwapped store;
        const QString report = QDir::homePath() + "/report";
        zutest::TraceObserver observer;
        observer.stopped = [&](pid_t child, const __ptrace_syscall_info& call, std::string&)
        {
            if (store.swapped == 0 && store.put && call.op == PTRACE_SYSCALL_INFO_ENTRY && at(child, call))
            {
                store.put = swap();
                store.swapped = inodeOf(target);
            }
            return zutest::AfterStop::GO_ON;
        };
        store.run = zutest::traceRun([] {},
                                     [&]
                                     {
                                         testing::internal::CaptureStdout();
                                         const bool stored = SettingsStore::setValue("lastSynced", "through");
                                         const QString log =
                                             QString::fromStdString(testing::internal::GetCapturedStdout());
                                         writeBytes(report, said(stored, log).toUtf8());
                                         return true;
                                     },
                                     observer);
        store.report = bytesOf(report).toStdString();
        QFile::remove(report);
        return store;
    }

    const QString file = SettingsStore::filePath();
    const QString folder = QFileInfo(file).absolutePath();
    const QString name = QFileInfo(file).fileName();
    const QString lockName = "." + name + ".lock";
    const QString dotfiles = QDir::homePath() + "/dotfiles";
    const QString target = dotfiles + "/" + name;
    // What the settings told as the case started.
    std::string startLog;
    // Links of a chain, and a link to the dotfiles folder, that the cases make in the home.
    const QString middle = QDir::homePath() + "/middle.conf";
    const QString keptFolder = QDir::homePath() + "/kept";
};

// Stored and read back whatever locks the home's file system keeps: under the NFS client's rules
// (nfs_locks/: exclusive only on a file open for writing, never on a folder), and where the mount
// keeps none (no_locks/), where the store says once, naming why, that it stores unlocked.
TEST_F(UserHomes, SettingsAreStoredAndReadBackWhateverLocksTheHomeKeeps)
{
    const bool kept = zutest::locksKept(QFile::encodeName(folder).toStdString());
    const std::string log = logOf(
        [&]
        {
            QtUI::ConsentMarkers consent;
            EXPECT_TRUE(consent.give("eula"));
            EXPECT_TRUE(consent.give("privacy"));
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(SettingsStore::setValue("lastSynced", QString::number(i)));
        });
    EXPECT_TRUE(consentGiven());
    EXPECT_EQ(SettingsStore::value("lastSynced").toString(), "2");
    const QString said = QString::fromStdString(startLog + log);
    EXPECT_EQ(said.count(" is stored without a lock ("), kept ? 0 : 1) << log;
    if (!kept)
    {
        EXPECT_TRUE(said.contains(lockName + ": " + QString::fromLocal8Bit(std::strerror(ENOLCK)))) << log;
    }
    EXPECT_FALSE(said.contains("Cannot")) << log;
    // The lock file goes with the lock, and where no lock is held it goes at once: nothing of the
    // program's stays beside the settings.
    EXPECT_EQ(filesBelow(folder), QStringList({name}));
}

// A link a dotfile manager made at the settings' name.
struct LinkedSettings
{
    const char* kind;
    // Makes the link at the name to the target in the home.
    std::function<void(const QString& link, const QString& target, const QString& home)> make;
};

void PrintTo(const LinkedSettings& linked, std::ostream* out)
{
    *out << linked.kind;
}

void makeLink(const QString& text, const QString& at)
{
    ASSERT_EQ(symlink(QFile::encodeName(text).constData(), QFile::encodeName(at).constData()), 0)
        << std::strerror(errno);
}

class UserHomesLinkedSettings : public UserHomes, public ::testing::WithParamInterface<LinkedSettings>
{
};

// The consent is read through the link from the dotfiles; a setting stored replaces the target whole
// in its own folder (a new file renamed over it there) and keeps the link as it was.
TEST_P(UserHomesLinkedSettings, AreReadThroughTheLinkAndReplacedWholeWhereTheyStand)
{
    ASSERT_NO_FATAL_FAILURE(adoptConsentIntoDotfiles());
    ASSERT_NO_FATAL_FAILURE(GetParam().make(file, target, QDir::homePath()));
    const std::string link = linkTarget(file);
    const ino_t before = inodeOf(target);

    const std::string read = logOf([&] { EXPECT_TRUE(consentGiven()); });
    EXPECT_EQ(read, "") << "nothing to say";
    const std::string stored = logOf([&] { EXPECT_TRUE(SettingsStore::setValue("lastSynced", "after")); });
    EXPECT_EQ(stored, "");

    EXPECT_EQ(linkTarget(file), link) << "the link kept as it was";
    EXPECT_NE(inodeOf(target), before) << "the target replaced whole, never written in place";
    EXPECT_EQ(QSettings(target, QSettings::IniFormat).value("lastSynced").toString(), "after");
    EXPECT_TRUE(consentGiven());
    EXPECT_EQ(SettingsStore::value("lastSynced").toString(), "after");
    EXPECT_EQ(filesBelow(dotfiles), QStringList{name}) << "nothing left beside the target";
    // The lock is taken beside the link's name, and goes with it.
    EXPECT_EQ(filesBelow(folder), QStringList({name})) << "nothing left beside the link";
}

// Through a link to the dotfiles, a settings file the user made theirs alone stays so when a store
// replaces it; what a store through the link left beside the target when its writer ended goes at
// the next start and is named, and a file of the user's named like it stays.
TEST_F(UserHomes, ALinkedFileKeepsItsModeAndWhatAnEndedStoreLeftBesideItGoes)
{
    ASSERT_NO_FATAL_FAILURE(adoptConsentIntoDotfiles());
    makeLink(target, file);
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    zutest::ChildProcess writer(
        [&](const zutest::ParentEnds&) -> int
        {
            // A store through the link that ends before its commit (no destructor runs): its new
            // file stays beside the target.
            zu::ConfinedWrite unfinished(
                zu::DataFolder::openFolder(QFile::encodeName(dotfiles).toStdString()),
                QFile::encodeName(name).toStdString(), zu::ConfinedWrite::REPLACE);
            _exit(unfinished.write("half") ? 0 : 1);
        });
    ASSERT_TRUE(writer.end().exitedWith(0)) << "the store " << writer.end().why;
    const QString users = "." + name + ".notes";
    ASSERT_TRUE(QFile(dotfiles + "/" + users).open(QIODevice::WriteOnly));
    QStringList left = filesBelow(dotfiles);
    left.removeAll(name);
    left.removeAll(users);
    ASSERT_EQ(left.size(), 1);

    // Where the file system keeps no locks no writer can be proved ended, and its file stays.
    const bool kept = zutest::locksKept(QFile::encodeName(dotfiles).toStdString());
    const std::string said = logOf([] { SettingsStore::removeLeftovers(); });
    EXPECT_EQ(said.find(masked(dotfiles + "/" + left.front()).toStdString() +
                        ": left by a write of the settings") != std::string::npos,
              kept)
        << said;
    EXPECT_EQ(filesBelow(dotfiles),
              kept ? QStringList({users, name}) : QStringList({left.front(), users, name}));
    ASSERT_TRUE(SettingsStore::setValue("lastSynced", "after"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the user's alone";
    EXPECT_TRUE(consentGiven());
}

// What a replacement of a second name at the settings' lock file left (an earlier version made a
// new lock file beside the name) goes at the next start once its writer has ended, and stays while
// its writer works.
TEST_F(UserHomes, WhatAReplacementOfTheLockFileLeftGoesOnceItsWriterEnded)
{
    const zu::DataFolder data = zu::DataFolder::openFolder(QFile::encodeName(folder).toStdString());
    const std::string lock = QFile::encodeName(lockName).toStdString();
    zutest::ChildProcess writer(
        [&](const zutest::ParentEnds&) -> int
        {
            // Ends in the middle of its write: no destructor runs.
            const zu::ConfinedWrite unfinished(data, lock, zu::ConfinedWrite::REPLACE, zu::Access::PRIVATE);
            _exit(unfinished ? 0 : 1);
        });
    ASSERT_TRUE(writer.end().exitedWith(0)) << "the writer " << writer.end().why;
    const QStringList ended = filesBelow(folder);
    ASSERT_EQ(ended.size(), 1);
    zu::ConfinedWrite working(data, lock, zu::ConfinedWrite::REPLACE, zu::Access::PRIVATE);
    ASSERT_TRUE(working);
    QStringList both = filesBelow(folder);
    ASSERT_EQ(both.size(), 2);

    const bool kept = zutest::locksKept(QFile::encodeName(folder).toStdString());
    const std::string said = logOf([] { SettingsStore::removeLeftovers(); });
    EXPECT_EQ(said.find(masked(folder + "/" + ended.front()).toStdString() + ": left by a write") !=
                  std::string::npos,
              kept)
        << said;
    // Where no lock is kept, no writer is proved ended: both stay, and the log says so once.
    EXPECT_EQ(QString::fromStdString(said).count("[ResourceHandler]: Kept 2 unfinished writes in " +
                                                 masked(folder) + "/: its file system keeps no locks"),
              kept ? 0 : 1)
        << said;
    if (kept)
        both.removeAll(ended.front());
    EXPECT_EQ(filesBelow(folder), both) << "the working writer's stays";
    working.abandon();
}

INSTANTIATE_TEST_SUITE_P(
    UserHomes, UserHomesLinkedSettings,
    ::testing::Values(LinkedSettings{"Relative", [](const QString& link, const QString&, const QString&)
                                     { makeLink("../../dotfiles/" + QFileInfo(link).fileName(), link); }},
                      LinkedSettings{"Absolute", [](const QString& link, const QString& target,
                                                    const QString&) { makeLink(target, link); }},
                      LinkedSettings{"ThroughALinkedFolder",
                                     [](const QString& link, const QString& target, const QString& home)
                                     {
                                         makeLink(QFileInfo(target).absolutePath(), home + "/kept");
                                         makeLink(home + "/kept/" + QFileInfo(target).fileName(), link);
                                     }},
                      LinkedSettings{"ChainOfLinks",
                                     [](const QString& link, const QString& target, const QString& home)
                                     {
                                         makeLink(target, home + "/middle.conf");
                                         makeLink("../../middle.conf", link);
                                     }}),
    [](const ::testing::TestParamInfo<LinkedSettings>& info) { return std::string(info.param.kind); });

// A target the store cannot write (its folder read-only, in mounts of a process of its own) is
// named with why, once however many stores meet it; stored again meanwhile, a failure that comes
// back is told again. The link and the target stay as they were.
TEST_F(UserHomes, ALinkedFileThatCannotBeWrittenIsNamedWithWhyOnce)
{
    ASSERT_NO_FATAL_FAILURE(adoptConsentIntoDotfiles());
    makeLink(target, file);
    const QByteArray before = bytesOf(target);
    const std::string report = inChild(
        [] {},
        [&]
        {
            if (const std::string apart = guitest::enterOwnMounts(); !apart.empty())
                return "skip: " + apart;
            std::string stores;
            const std::string log = logOf(
                [&]
                {
                    for (int store = 0; store < 5; ++store)
                    {
                        // Writable again for the third store only.
                        const std::string mounted =
                            store == 2
                                ? (umount2(QFile::encodeName(dotfiles).constData(), 0) == 0 ? "" : "umount")
                            : store == 0 || store == 3 ? guitest::bindReadOnly(dotfiles)
                                                       : "";
                        if (!mounted.empty())
                            stores += "[" + mounted + "]";
                        SettingsStore::value("eula");
                        stores += SettingsStore::setValue("lastSynced", QString::number(store)) ? "stored "
                                                                                                : "not ";
                    }
                });
            const QString line = "Cannot write the settings file " + masked(file) + " (a link to " +
                                 masked(target) + "): " + QString::fromLocal8Bit(std::strerror(EROFS));
            return stores + "| told " + std::to_string(QString::fromStdString(log).count(line)) + " | " +
                   SettingsStore::lastFailure().toStdString();
        });
    if (report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report, "not not stored not not | told 2 | " + std::string(std::strerror(EROFS)));
    EXPECT_EQ(linkTarget(file), target.toStdString());
    EXPECT_EQ(QSettings(target, QSettings::IniFormat).value("lastSynced").toString(), "2");
    EXPECT_EQ(filesBelow(dotfiles), QStringList{name});
    EXPECT_NE(before, bytesOf(target));
}

// A link at the settings' name to what is no file of the user's.
struct RefusedLink
{
    const char* kind;
    // Makes what the target's name holds; false where the case cannot make it.
    std::function<bool(const QString& target, const QString& home)> make;
    // Links to the target through another link first.
    bool chained;
    // What the log and the reason say it is a link to.
    const char* leadsTo;
};

void PrintTo(const RefusedLink& refused, std::ostream* out)
{
    *out << refused.kind;
}

class UserHomesRefusedLink : public UserHomes, public ::testing::WithParamInterface<RefusedLink>
{
};

// Named in the log once and left in place: the settings read as empty, and a store through it fails
// naming the link and why, without replacing it or what it leads to; the setting holds for the
// life of the process all the same.
TEST_P(UserHomesRefusedLink, IsNamedAndLeftInPlace)
{
    if (!GetParam().make(target, QDir::homePath()))
        GTEST_SKIP() << "this case cannot make " << GetParam().kind << " (another user's file needs root)";
    if (GetParam().chained)
    {
        makeLink(target, middle);
        makeLink(middle, file);
    }
    else
        makeLink(target, file);
    const QStringList settingsNames = filesBelow(folder);
    const QStringList dotfilesNames = filesBelow(dotfiles);
    const ino_t before = inodeOf(target);

    bool stored = true;
    guitest::FifoWatchdog watchdog(target);
    const std::string log = logOf(
        [&]
        {
            EXPECT_FALSE(SettingsStore::value("eula").isValid());
            EXPECT_FALSE(SettingsStore::value("privacy").isValid());
            stored = SettingsStore::setValue("lastSynced", "through");
            EXPECT_EQ(SettingsStore::value("lastSynced").toString(), "through") << "held by the process";
        });
    EXPECT_TRUE(watchdog.endedInTime()) << "the settings hung on a FIFO";

    EXPECT_FALSE(stored);
    const QString why = "it is a link to " + QString(GetParam().leadsTo) + " (" + masked(target) + ")";
    const QString line = "Cannot read the settings file " + masked(file) + ": " + why;
    EXPECT_EQ(QString::fromStdString(log).count(line), 1) << log;
    EXPECT_EQ(QString::fromStdString(log).count("[ResourceHandler]: Cannot"), 1) << log;
    EXPECT_EQ(SettingsStore::lastFailure(), why);
    EXPECT_EQ(linkTarget(file), GetParam().chained ? middle.toStdString() : target.toStdString());
    EXPECT_EQ(inodeOf(target), before);
    EXPECT_EQ(filesBelow(dotfiles), dotfilesNames);
    // The store's lock file goes with its lock, or at once where none is held.
    EXPECT_EQ(filesBelow(folder), settingsNames);
}

bool makeOthersFile(const QString& target, const QString&)
{
    writeBytes(target, kPlanted);
    // The user "nobody" of Debian.
    return geteuid() == 0 && chown(QFile::encodeName(target).constData(), 65534, 65534) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    UserHomes, UserHomesRefusedLink,
    ::testing::Values(
        RefusedLink{"Fifo",
                    [](const QString& target, const QString&)
                    { return mkfifo(QFile::encodeName(target).constData(), 0600) == 0; },
                    false, "a FIFO"},
        RefusedLink{"Folder", [](const QString& target, const QString&) { return QDir().mkpath(target); },
                    false, "a folder"},
        RefusedLink{"Dangling", [](const QString&, const QString&) { return true; }, false, "nothing"},
        RefusedLink{"ChainEndingInAFifo",
                    [](const QString& target, const QString&)
                    { return mkfifo(QFile::encodeName(target).constData(), 0600) == 0; },
                    true, "a FIFO"},
        RefusedLink{"AnotherUsersFile", makeOthersFile, false, "a file of another user"}),
    [](const ::testing::TestParamInfo<RefusedLink>& info) { return std::string(info.param.kind); });

// What another process puts in place of the file a link leads to, between the store's look at the
// link and its open of the file.
struct SwappedTarget
{
    const char* kind;
    // Puts it at the target's path; false where the case cannot make it.
    std::function<bool(const QString& target)> put;
    const char* leadsTo;
};

void PrintTo(const SwappedTarget& swapped, std::ostream* out)
{
    *out << swapped.kind;
}

class UserHomesSwappedTarget : public UserHomes, public ::testing::WithParamInterface<SwappedTarget>
{
};

// Refused at the open as at the look: the store, traced, finds the link leading to the user's file,
// and at its open of that file (the tracer holds the call at its entry) another user's file or a
// FIFO stands there instead. The store fails naming the link and why, once with every read after it
// (which finds it at the look), the settings read as empty, and the link, what it leads to and the
// folders stay as they are: nothing set aside, nothing written.
TEST_P(UserHomesSwappedTarget, IsRefusedAndLeftInPlaceAsAtTheLook)
{
    ASSERT_NO_FATAL_FAILURE(adoptConsentIntoDotfiles());
    makeLink(target, file);
    const std::string base = QFile::encodeName(name).toStdString();
    const QString why = "it is a link to " + QString(GetParam().leadsTo) + " (" + masked(target) + ")";
    const StoreWhileSwapped store = storeWhileSwapped(
        [&](pid_t child, const __ptrace_syscall_info& call)
        {
            return call.entry.nr == SYS_openat && (call.entry.args[2] & O_NOFOLLOW) != 0 &&
                   zutest::childString(child, call.entry.args[1]) == base;
        },
        [&]
        {
            QFile::remove(target);
            return GetParam().put(target);
        },
        [&](bool stored, const QString& log)
        {
            const bool readEmpty = !SettingsStore::value("eula").isValid() && !consentGiven();
            return QString("%1 | read %2 | told %3, %4 line(s) | %5 | held %6")
                .arg(stored ? "stored" : "not stored", readEmpty ? "empty" : "the file")
                .arg(log.count("Cannot read the settings file " + masked(file) + ": " + why))
                .arg(log.count("[ResourceHandler]"))
                .arg(SettingsStore::lastFailure() == why ? "why kept" : SettingsStore::lastFailure(),
                     SettingsStore::value("lastSynced").toString());
        });
    ZUTEST_SKIP_WHERE_TRACING_IS_REFUSED(store.run);
    if (!store.put)
        GTEST_SKIP() << "this case cannot make " << GetParam().kind << " (another user's file needs root)";
    ASSERT_EQ(store.run.end, zutest::TracedRun::FINISHED) << store.run.why;
    ASSERT_NE(store.swapped, 0u) << "the store never opened the file the link leads to";

    EXPECT_EQ(store.report, "not stored | read empty | told 1, 1 line(s) | why kept | held through");
    EXPECT_EQ(linkTarget(file), target.toStdString());
    EXPECT_EQ(inodeOf(target), store.swapped) << "what was put there is left as it is";
    EXPECT_EQ(QDir(dotfiles).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{name})
        << "nothing set aside, nothing left beside it";
    EXPECT_FALSE(filesBelow(folder).contains(name + ".broken"));
}

INSTANTIATE_TEST_SUITE_P(
    UserHomes, UserHomesSwappedTarget,
    ::testing::Values(SwappedTarget{"AnotherUsersFile",
                                    [](const QString& target) { return makeOthersFile(target, QString()); },
                                    "a file of another user"},
                      SwappedTarget{"Fifo",
                                    [](const QString& target)
                                    { return mkfifo(QFile::encodeName(target).constData(), 0600) == 0; },
                                    "a FIFO"}),
    [](const ::testing::TestParamInfo<SwappedTarget>& info) { return std::string(info.param.kind); });

// What another writer puts in place of the file a link leads to after the store read it, at the
// moment the store puts its new file there.
struct TargetSwappedBeforeTheWrite
{
    const char* kind;
    // Puts it at the target's path in one rename; false where the case cannot make it.
    std::function<bool(const QString& target)> put;
    // The store's report: stored or not, what the log says of the link, the settings then.
    const char* report;
    // What was put there stays as it is (else it is replaced once read again).
    bool left;
    // The settings the target holds afterwards.
    const char* lastSynced;
    const char* serverUrl;
};

void PrintTo(const TargetSwappedBeforeTheWrite& swapped, std::ostream* out)
{
    *out << swapped.kind;
}

class UserHomesTargetSwappedBeforeTheWrite : public UserHomes,
                                             public ::testing::WithParamInterface<TargetSwappedBeforeTheWrite>
{
};

// The store replaces only the file it read: the store, traced, reads the file the link leads to,
// and at its call that puts the new file in place (the tracer holds the call at its entry) another
// file stands there. Another user's file is left as it stands, the link named as refused by the read
// the store then makes again; a file of the user's (an editor's save) is read again and kept with
// the setting. Nothing is left beside the target.
TEST_P(UserHomesTargetSwappedBeforeTheWrite, IsNeverReplaced)
{
    ASSERT_NO_FATAL_FAILURE(adoptConsentIntoDotfiles());
    makeLink(target, file);
    const std::string base = QFile::encodeName(name).toStdString();
    const StoreWhileSwapped store = storeWhileSwapped(
        [&](pid_t child, const __ptrace_syscall_info& call)
        {
            // The name a rename puts a file at.
            const auto& args = call.entry.args;
            const std::uint64_t newName = call.entry.nr == SYS_rename ? args[1]
                                          : call.entry.nr == SYS_renameat || call.entry.nr == SYS_renameat2
                                              ? args[3]
                                              : 0;
            return newName != 0 && zutest::childString(child, newName) == base;
        },
        [&]
        {
            const QString beside = dotfiles + "/swapped";
            return GetParam().put(beside) && ::rename(QFile::encodeName(beside).constData(),
                                                      QFile::encodeName(target).constData()) == 0;
        },
        [&](bool stored, const QString& log)
        {
            return QString("%1 | told %2 | %3")
                .arg(stored ? "stored" : "not stored")
                .arg(log.count("Cannot read the settings file " + masked(file) +
                               ": it is a link to a file of another user"))
                .arg(SettingsStore::value("lastSynced", "none").toString());
        });
    ZUTEST_SKIP_WHERE_TRACING_IS_REFUSED(store.run);
    if (!store.put)
        GTEST_SKIP() << "this case cannot make " << GetParam().kind << " (another user's file needs root)";
    ASSERT_EQ(store.run.end, zutest::TracedRun::FINISHED) << store.run.why;
    ASSERT_NE(store.swapped, 0u) << "the store never put a file in place of the target";

    EXPECT_EQ(store.report, GetParam().report);
    EXPECT_EQ(linkTarget(file), target.toStdString());
    EXPECT_EQ(inodeOf(target) == store.swapped, GetParam().left) << "replaced only after it was read again";
    const QSettings settings(target, QSettings::IniFormat);
    EXPECT_EQ(settings.value("lastSynced").toString(), GetParam().lastSynced);
    EXPECT_EQ(settings.value("serverUrl").toString(), GetParam().serverUrl);
    EXPECT_EQ(QDir(dotfiles).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{name})
        << "nothing left beside the target";
}

INSTANTIATE_TEST_SUITE_P(
    UserHomes, UserHomesTargetSwappedBeforeTheWrite,
    ::testing::Values(
        TargetSwappedBeforeTheWrite{"AnotherUsersFile",
                                    [](const QString& path) { return makeOthersFile(path, QString()); },
                                    "not stored | told 1 | through", true, "planted", ""},
        TargetSwappedBeforeTheWrite{"TheUsersOwnSave",
                                    [](const QString& path)
                                    {
                                        writeBytes(path, "[General]\nserverUrl=https://editor.example\n");
                                        return true;
                                    },
                                    "stored | told 0 | through", false, "through", "https://editor.example"}),
    [](const ::testing::TestParamInfo<TargetSwappedBeforeTheWrite>& info)
    { return std::string(info.param.kind); });

// What stands at the settings' name itself when it is another user's (not the user's, not root's).
struct OthersFileAtTheName
{
    const char* kind;
    QByteArray bytes;
};

void PrintTo(const OthersFileAtTheName& others, std::ostream* out)
{
    *out << others.kind;
}

class UserHomesOthersFileAtTheName : public UserHomes,
                                     public ::testing::WithParamInterface<OthersFileAtTheName>
{
};

// Refused as a link to one is: named in the log once, the settings read as empty, and a store fails
// naming it and why, without reading, replacing, setting aside or removing it; the setting holds for
// the life of the process all the same.
TEST_P(UserHomesOthersFileAtTheName, IsNamedAndLeftInPlace)
{
    writeBytes(file, GetParam().bytes);
    // The user "nobody" of Debian.
    if (geteuid() != 0 || chown(QFile::encodeName(file).constData(), 65534, 65534) != 0)
        GTEST_SKIP() << "another user's file needs root to be made";
    const QStringList before = filesBelow(folder);
    const ino_t inode = inodeOf(file);

    bool stored = true;
    const std::string log = logOf(
        [&]
        {
            EXPECT_FALSE(SettingsStore::value("lastSynced").isValid()) << "read as empty";
            stored = SettingsStore::setValue("lastSynced", "through");
            EXPECT_EQ(SettingsStore::value("lastSynced").toString(), "through") << "held by the process";
        });

    EXPECT_FALSE(stored);
    const QString why = "it is a file of another user";
    EXPECT_EQ(QString::fromStdString(log).count("Cannot read the settings file " + masked(file) + ": " + why +
                                                "; it is left as it is"),
              1)
        << log;
    EXPECT_EQ(QString::fromStdString(log).count("[ResourceHandler]"), 1) << log;
    EXPECT_EQ(SettingsStore::lastFailure(), why);
    EXPECT_EQ(inodeOf(file), inode);
    EXPECT_EQ(bytesOf(file), GetParam().bytes);
    EXPECT_EQ(filesBelow(folder), before) << "nothing set aside, nothing left beside it";
}

INSTANTIATE_TEST_SUITE_P(UserHomes, UserHomesOthersFileAtTheName,
                         ::testing::Values(OthersFileAtTheName{"Settings", kPlanted},
                                           OthersFileAtTheName{"NoSettingsFile",
                                                               "[General\neula=@ByteArray("}),
                         [](const ::testing::TestParamInfo<OthersFileAtTheName>& info)
                         { return std::string(info.param.kind); });

// Which open of the user's own settings file another user's file is renamed over its name at: the
// store's read (it reads the user's file, and its replacement finds another there at its look), or
// the replacement's own (it exchanges the new file with the other's and puts that back).
struct OthersFileSwappedIn
{
    const char* moment;
    int open;
};

void PrintTo(const OthersFileSwappedIn& swapped, std::ostream* out)
{
    *out << swapped.moment;
}

class UserHomesOthersFileSwappedIn : public UserHomes,
                                     public ::testing::WithParamInterface<OthersFileSwappedIn>
{
};

// The store replaces only the file it read, and the read it then makes again refuses the other
// user's file as the first read would have: the store fails naming it, and that file is left at the
// name as it was, never read, replaced or removed. The kernel holds the store's open of the user's
// file (FileGate) while the other's is renamed over it.
TEST_P(UserHomesOthersFileSwappedIn, IsNeitherReadNorReplaced)
{
    writeBytes(file, "[General]\nserverUrl=https://mine.example\n");
    const QString others = folder + "/others.conf";
    if (!makeOthersFile(others, QString()))
        GTEST_SKIP() << "another user's file needs root to be made";
    const ino_t swapped = inodeOf(others);
    int opens = 0;
    const zutest::FileGate gate(QFile::encodeName(file).toStdString(), zutest::FileGate::Event::OPEN,
                                [&]
                                {
                                    if (++opens == GetParam().open)
                                        ::rename(QFile::encodeName(others).constData(),
                                                 QFile::encodeName(file).constData());
                                    return true;
                                });
    if (!gate.unavailable().empty())
        GTEST_SKIP() << "the kernel cannot hold the open: " << gate.unavailable();

    bool stored = true;
    const std::string log = logOf([&] { stored = SettingsStore::setValue("lastSynced", "through"); });

    ASSERT_GE(gate.held(), GetParam().open) << "the store never opened the file there";
    EXPECT_FALSE(stored);
    const QString why = "it is a file of another user";
    EXPECT_EQ(QString::fromStdString(log).count("Cannot read the settings file " + masked(file) + ": " + why),
              1)
        << log;
    EXPECT_EQ(SettingsStore::lastFailure(), why);
    EXPECT_EQ(inodeOf(file), swapped) << "what was put there is left as it is";
    EXPECT_EQ(bytesOf(file), kPlanted);
    EXPECT_EQ(filesBelow(folder), QStringList{name}) << "nothing left beside it";
    EXPECT_EQ(SettingsStore::value("lastSynced").toString(), "through") << "held by the process";
    EXPECT_FALSE(SettingsStore::value("serverUrl").isValid()) << "the other user's file read as empty";
}

INSTANTIATE_TEST_SUITE_P(UserHomes, UserHomesOthersFileSwappedIn,
                         ::testing::Values(OthersFileSwappedIn{"AtTheRead", 1},
                                           OthersFileSwappedIn{"AtTheReplacement", 2}),
                         [](const ::testing::TestParamInfo<OthersFileSwappedIn>& info)
                         { return std::string(info.param.moment); });

// A file of another user that the user may not even open (0600) is refused as one that opens, never
// taken for no file: the store runs as another user than root, with a file of a third at the name.
TEST_F(UserHomes, AnotherUsersFileThatDoesNotOpenIsRefusedAsOneThatDoes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "files of two other users need root to be made";
    QTemporaryDir base(QDir::tempPath() + "/corvane-settings-XXXXXX");
    ASSERT_TRUE(base.isValid());
    const QString configHome = base.path() + "/config";
    const QString settingsFolder = configHome + "/" + QFileInfo(folder).fileName();
    const QString settings = settingsFolder + "/" + name;
    writeBytes(settings, kPlanted);
    const auto mode = [](const QString& path, mode_t permissions)
    { return chmod(QFile::encodeName(path).constData(), permissions) == 0; };
    // The settings' folder takes the store's lock file; the file is a third user's alone.
    ASSERT_TRUE(mode(base.path(), 0755) && mode(configHome, 0755) && mode(settingsFolder, 0777) &&
                mode(settings, 0600));
    ASSERT_EQ(chown(QFile::encodeName(settings).constData(), 65533, 65533), 0);

    const std::string report = inChildAsAnotherUser(
        [&]
        {
            setenv("XDG_CONFIG_HOME", QFile::encodeName(configHome).constData(), 1);
            const QString read = SettingsStore::value("lastSynced", "none").toString();
            const bool stored = SettingsStore::setValue("lastSynced", "through");
            return (read + (stored ? " | stored | " : " | not stored | ") + SettingsStore::lastFailure())
                .toStdString();
        });

    EXPECT_EQ(report, "none | not stored | it is a file of another user");
    EXPECT_EQ(bytesOf(settings), kPlanted);
    EXPECT_EQ(filesBelow(settingsFolder), QStringList{name});
}

// A bad settings file, and what stands at the settings' name for it.
struct BadSettings
{
    const char* kind;
    std::function<void(const QString& file, const QString& target)> make;
    // The settings' name is a link to the target in the dotfiles.
    bool linked;
};

void PrintTo(const BadSettings& bad, std::ostream* out)
{
    *out << bad.kind;
}

class UserHomesBadSettings : public UserHomes, public ::testing::WithParamInterface<BadSettings>
{
};

// A read renames nothing: a bad file (or the bad file a link leads to) is named in the log once and
// read as empty, and stays where it is however often it is read; the next store sets it aside in
// its own folder and starts the settings anew, the link kept.
TEST_P(UserHomesBadSettings, IsNamedByAReadAndSetAsideOnlyByAStore)
{
    const QString bad = GetParam().linked ? target : file;
    GetParam().make(bad, target);
    if (GetParam().linked)
        makeLink(target, file);
    const QStringList settingsNames = filesBelow(folder);
    const QStringList dotfilesNames = filesBelow(dotfiles);
    const ino_t before = inodeOf(bad);

    guitest::FifoWatchdog watchdog(bad);
    const std::string read = logOf(
        [&]
        {
            for (int i = 0; i < 3; ++i)
                EXPECT_FALSE(SettingsStore::value("lastSynced").isValid());
        });
    EXPECT_TRUE(watchdog.endedInTime()) << "the settings hung on a FIFO";
    const QString shown =
        GetParam().linked ? masked(file) + " (a link to " + masked(target) + ")" : masked(file);
    EXPECT_EQ(QString::fromStdString(read).count("Skipped " + shown + ": "), 1) << read;
    EXPECT_EQ(QString::fromStdString(read).count("; left where it is"), 1) << read;
    EXPECT_EQ(filesBelow(folder), settingsNames) << "a read renames nothing";
    EXPECT_EQ(filesBelow(dotfiles), dotfilesNames);
    EXPECT_EQ(inodeOf(bad), before);

    const std::string stored = logOf([&] { EXPECT_TRUE(SettingsStore::setValue("lastSynced", "anew")); });
    EXPECT_NE(stored.find("Skipped " + masked(bad).toStdString() + ": "), std::string::npos) << stored;
    EXPECT_NE(stored.find("; kept as " + QFileInfo(bad).fileName().toStdString() + ".broken"),
              std::string::npos)
        << stored;
    EXPECT_EQ(inodeOf(bad + ".broken"), before) << "set aside as it was";
    EXPECT_EQ(SettingsStore::value("lastSynced").toString(), "anew");
    if (GetParam().linked)
    {
        EXPECT_EQ(linkTarget(file), target.toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(
    UserHomes, UserHomesBadSettings,
    ::testing::Values(BadSettings{"NotASettingsFile",
                                  [](const QString& bad, const QString&)
                                  { writeBytes(bad, "[General\neula=@ByteArray("); },
                                  false},
                      BadSettings{"Fifo", [](const QString& bad, const QString&) { makeFifo(bad); }, false},
                      BadSettings{"PastTheBound",
                                  [](const QString& bad, const QString&)
                                  { makeSparse(bad, QtUI::FileBounds::settings + 1); },
                                  false},
                      BadSettings{"LinkedNotASettingsFile",
                                  [](const QString& bad, const QString&)
                                  { writeBytes(bad, "[General]\nlastSynced=plan\xfft\n"); },
                                  true}),
    [](const ::testing::TestParamInfo<BadSettings>& info) { return std::string(info.param.kind); });

// Another writer that takes no lock (an editor, a sync of the dotfiles) puts good settings in place
// of the bad file at the moment the store reads it: the store does not set that file aside, reads
// it, and keeps its settings beside the new one. The kernel holds the store's open of the bad file
// (FileGate) while the good file is renamed over it.
TEST_F(UserHomes, ABadFileIsSetAsideOnlyWhileItIsTheFileFoundBad)
{
    writeBytes(file, "[General\neula=@ByteArray(");
    const QString good = folder + "/good.conf";
    writeBytes(good, kPlanted);
    const zutest::FileGate gate(QFile::encodeName(file).toStdString(), zutest::FileGate::Event::OPEN,
                                [&]
                                {
                                    // Once only: the good file is no longer at its name after.
                                    ::rename(QFile::encodeName(good).constData(),
                                             QFile::encodeName(file).constData());
                                    return true;
                                });
    if (!gate.unavailable().empty())
        GTEST_SKIP() << "the kernel cannot hold the open: " << gate.unavailable();

    EXPECT_TRUE(SettingsStore::setValue("serverUrl", "https://new.example"));

    EXPECT_EQ(gate.held(), 1);
    EXPECT_EQ(SettingsStore::value("lastSynced").toString(), "planted") << "the good file was read";
    EXPECT_EQ(SettingsStore::value("serverUrl").toString(), "https://new.example");
    EXPECT_FALSE(filesBelow(folder).contains(name + ".broken")) << filesBelow(folder).join(' ').toStdString();
}

// A settings folder that cannot be made (its parent read-only, in mounts of a process of its own)
// fails each store, named with why once, however many reads and stores meet it.
TEST_F(UserHomes, ASettingsFolderThatCannotBeMadeIsNamedWithWhyOnce)
{
    const QString configuration = QFileInfo(folder).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const std::string report =
        inChild([] {},
                [&]
                {
                    std::string apart = guitest::enterOwnMounts();
                    if (apart.empty())
                        apart = guitest::bindReadOnly(configuration);
                    if (!apart.empty())
                        return "skip: " + apart;
                    std::string stores;
                    const std::string log = logOf(
                        [&]
                        {
                            for (int store = 0; store < 3; ++store)
                            {
                                SettingsStore::value("eula");
                                stores += SettingsStore::setValue("lastSynced", "x") ? "stored " : "not ";
                            }
                        });
                    const QString line = "Cannot make the folder of the settings file " + masked(file) +
                                         ": " + QString::fromLocal8Bit(std::strerror(EROFS));
                    return stores + "| told " + std::to_string(QString::fromStdString(log).count(line)) +
                           ", " + std::to_string(QString::fromStdString(log).count("[ResourceHandler]")) +
                           " line(s) | " + SettingsStore::lastFailure().toStdString();
                });
    if (report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report, "not not not | told 1, 1 line(s) | " + std::string(std::strerror(EROFS)));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

} // namespace
