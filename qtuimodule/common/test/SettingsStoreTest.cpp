#include "qtuimodule/common/services/SettingsStore.h"

#include "qtuimodule/common/services/ConsentMarkers.h"
#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/UserFiles.h"
#include "qtuimodule/common/test/UserFilesSupport.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/gui/OwnMounts.h"
#include "zu/FileLock.h"
#include "zu/FileWrite.h"
#include "zu/testing/KilledAtStep.h"
#include "zu/testing/LocksKept.h"
#include "zu/testing/NoTracing.h"
#include "zu/testing/PowerCut.h"
#include "zu/testing/Processes.h"
#include "zu/testing/ProgramParts.h"
#include "zu/testing/Scratch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using QtUI::SettingsStore;
using namespace userfiles;

namespace
{

// Settings that would show if the file were read: the last synchronisation "planted".
const QByteArray kPlanted = "[General]\nlastSynced=planted\n";

// The settings file of the case's own home, its folder emptied before and after.
class FileLayerSettings : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir(folder).removeRecursively() && QDir().mkpath(folder)); }
    void TearDown() override
    {
        QDir(folder).removeRecursively();
        QFile::remove(outside);
    }

    // Every name the set-aside could give the settings file is taken, so it cannot move.
    void takeEveryAsideName() const
    {
        writeBytes(file + ".broken", "taken");
        for (int attempt = 2; attempt < 100; ++attempt)
            writeBytes(file + QStringLiteral(".%1.broken").arg(attempt), "taken");
    }

    // Reads the setting as the start does, on a watchdog against a FIFO, with the log it echoed.
    QVariant readOnWatch(std::string& log) const
    {
        testing::internal::CaptureStdout();
        guitest::FifoWatchdog watchdog(file);
        const QVariant read = SettingsStore::value("lastSynced");
        EXPECT_TRUE(watchdog.endedInTime()) << "reading the settings hung on a FIFO";
        log = testing::internal::GetCapturedStdout();
        return read;
    }

    const QString file = SettingsStore::filePath();
    const QString folder = QFileInfo(file).absolutePath();
    // A file beside the settings' folder, where a link may lead.
    const QString outside = QFileInfo(folder).absolutePath() + "/outside.conf";
};

struct RefusedFile
{
    const char* kind;
    std::function<void(const QString& path, const QString& outside)> make;
    // The write replaces a file or a link, never a FIFO or a device.
    bool replacedByTheNextSetting;
};

void PrintTo(const RefusedFile& refused, std::ostream* out)
{
    *out << refused.kind;
}

class FileLayerSettingsRefused : public FileLayerSettings, public ::testing::WithParamInterface<RefusedFile>
{
};

// A file that fails its check is never read, also when it cannot be set aside; the next setting
// is stored in a new file in its place, or not at all, never written through it, and then holds for
// the life of the process all the same. (A link is
// followed to a file of the user's, or named and left: the UserHomes cases.)
TEST_P(FileLayerSettingsRefused, IsNotReadWhenItCannotBeSetAside)
{
    GetParam().make(file, outside);
    takeEveryAsideName();
    const QStringList before = filesBelow(folder);

    std::string log;
    const QVariant read = readOnWatch(log);

    EXPECT_FALSE(read.isValid()) << read.toString().toStdString();
    EXPECT_NE(log.find("; left where it is"), std::string::npos) << log;
    EXPECT_EQ(filesBelow(folder), before) << "nothing moved, nothing left behind";

    {
        guitest::FifoWatchdog watchdog(file);
        EXPECT_EQ(SettingsStore::setValue("lastSynced", "stored"), GetParam().replacedByTheNextSetting);
        EXPECT_EQ(SettingsStore::value("lastSynced").toString(), "stored")
            << "stored, or held by the process";
        EXPECT_TRUE(watchdog.endedInTime()) << "the settings hung on a FIFO";
    }
    EXPECT_EQ(isFifo(file), !GetParam().replacedByTheNextSetting);
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    if (QFileInfo::exists(outside))
    {
        EXPECT_EQ(bytesOf(outside), kPlanted) << "written through the link";
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileLayer, FileLayerSettingsRefused,
    ::testing::Values(RefusedFile{"Fifo", [](const QString& path, const QString&) { makeFifo(path); }, false},
                      RefusedFile{"PastTheBound",
                                  [](const QString& path, const QString&) {
                                      writeBytes(path, kPlanted + ";" +
                                                           QByteArray(QtUI::FileBounds::settings, 'x') +
                                                           "\n");
                                  },
                                  true}),
    [](const ::testing::TestParamInfo<RefusedFile>& info) { return std::string(info.param.kind); });

struct ForeignText
{
    const char* kind;
    QByteArray text;
};

void PrintTo(const ForeignText& foreign, std::ostream* out)
{
    *out << foreign.kind;
}

class FileLayerSettingsNotFromQt : public FileLayerSettings, public ::testing::WithParamInterface<ForeignText>
{
};

// Damage that QSettings reads without a word: the file is not read, and a read leaves it where it
// is; the next setting stored sets it aside as it is.
TEST_P(FileLayerSettingsNotFromQt, IsSetAsideUnread)
{
    writeBytes(file, GetParam().text);

    std::string log;
    const QVariant read = readOnWatch(log);

    EXPECT_FALSE(read.isValid()) << read.toString().toStdString();
    EXPECT_FALSE(SettingsStore::value("serverUrl").isValid());
    EXPECT_NE(log.find(": not a settings file; left where it is"), std::string::npos) << log;
    EXPECT_EQ(bytesOf(file), GetParam().text);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(SettingsStore::setValue("lastSynced", "stored"));
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        log.find(": not a settings file; kept as " + QFileInfo(file).fileName().toStdString() + ".broken"),
        std::string::npos)
        << log;
    EXPECT_EQ(bytesOf(file + ".broken"), GetParam().text);
    EXPECT_EQ(SettingsStore::value("lastSynced").toString(), "stored");
    EXPECT_FALSE(SettingsStore::value("serverUrl").isValid());
}

INSTANTIATE_TEST_SUITE_P(
    FileLayer, FileLayerSettingsNotFromQt,
    ::testing::Values(ForeignText{"BytesThatAreNoText", "[General]\nlastSynced=planted\xff\x01\n"},
                      ForeignText{"NulInAValue", QByteArray("[General]\nlastSynced=plan\0ted\n", 31)},
                      ForeignText{"ZeroesAfterTheText", kPlanted + QByteArray(4096, '\0')},
                      ForeignText{"LineSwallowedByAnUnclosedQuote",
                                  "[General]\nserverUrl=\"https://a.example\nlastSynced=planted\n"},
                      ForeignText{"LineSwallowedByAContinuation",
                                  "[General]\nserverUrl=https://a.example\\\nlastSynced=planted\n"},
                      ForeignText{"KeyWithoutAName", "[General]\nlastSynced=planted\n=orphan\n"}),
    [](const ::testing::TestParamInfo<ForeignText>& info) { return std::string(info.param.kind); });

// What Qt writes reads back value for value, and a setting stored keeps the others.
TEST_F(FileLayerSettings, AFileQtWroteIsReadAsWritten)
{
    const QVariantMap written{
        {"lastSynced", "2024-05-01T10:00:00"},
        {"eula", QByteArray("0de1c02086f3ec109d59c8ada7d28b39")},
        {"bytes", QByteArray("\0\x01\xff\n;=\"", 7)},
        {"text", QString::fromUtf8("line\nnext\ttab \"quoted\" ;semi, comma = \\ h\xc3\xa9 \xe2\x82\xac")},
        {"spaces", "  around  "},
        {"empty", QString()},
        {"list", QStringList{"a", "b c", "d,e"}},
        {"number", 42},
        {"group/key with space", "grouped"},
        {"General/named", "the General group itself"},
    };
    {
        QSettings qt(file, QSettings::IniFormat);
        for (auto value = written.cbegin(); value != written.cend(); ++value)
            qt.setValue(value.key(), value.value());
    }
    const QSettings reference(file, QSettings::IniFormat);
    ASSERT_EQ(reference.allKeys().size(), written.size());

    for (const QString& key : reference.allKeys())
        EXPECT_EQ(SettingsStore::value(key), reference.value(key)) << key.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file + ".broken"));

    ASSERT_TRUE(SettingsStore::setValue("lastSynced", "2024-06-01T10:00:00"));
    for (const QString& key : reference.allKeys())
    {
        if (key != "lastSynced")
        {
            EXPECT_EQ(SettingsStore::value(key), reference.value(key)) << key.toStdString();
        }
    }
    EXPECT_EQ(SettingsStore::value("lastSynced").toString(), "2024-06-01T10:00:00");
    // The lock file goes with the lock, and where none is held it goes at once.
    EXPECT_EQ(filesBelow(folder), QStringList{QFileInfo(file).fileName()})
        << "no scratch folder left, nor the lock file";
}

// A value of a kind this program never stores is refused before the file is read, and never held:
// the settings keep what they had, and the log and the user's box say why.
TEST_F(FileLayerSettings, AValueThatDoesNotReadBackIsNeitherStoredNorHeld)
{
    writeBytes(file, kPlanted);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(SettingsStore::setValue("shape", QRect(1, 2, 3, 4)));
    const std::string log = testing::internal::GetCapturedStdout();

    const QString why = "the value of shape does not read back as given";
    EXPECT_EQ(SettingsStore::lastFailure(), why);
    EXPECT_NE(
        log.find(("Cannot write the settings file " + QtUI::HostFolders::maskHomePath(file) + ": " + why)
                     .toStdString()),
        std::string::npos)
        << log;
    EXPECT_FALSE(SettingsStore::value("shape").isValid()) << "not held";
    EXPECT_EQ(SettingsStore::value("lastSynced").toString(), "planted");
    EXPECT_EQ(bytesOf(file), kPlanted);
    EXPECT_EQ(filesBelow(folder), QStringList{QFileInfo(file).fileName()});
}

// A folder the user cannot write in still gives its settings, and a refused file in it, which
// cannot be set aside there, is still not read. Root may write anywhere: the reads run as
// another user then.
TEST_F(FileLayerSettings, AReadOnlyFolderGivesItsSettingsAndNeverARefusedFile)
{
    QTemporaryDir base(QDir::tempPath() + "/corvane-settings-XXXXXX");
    ASSERT_TRUE(base.isValid());
    const QString configHome = base.path() + "/config";
    const QString readOnly = configHome + "/" + QFileInfo(folder).fileName();
    const QString settings = readOnly + "/" + QFileInfo(file).fileName();
    writeBytes(settings, kPlanted);
    const auto mode = [](const QString& path, mode_t permissions)
    { return chmod(QFile::encodeName(path).constData(), permissions) == 0; };
    ASSERT_TRUE(mode(base.path(), 0755) && mode(configHome, 0755) && mode(settings, 0644));
    ASSERT_TRUE(mode(readOnly, 0555));
    const auto readAsAnotherUser = [&]
    {
        return inChildAsAnotherUser(
            [&]
            {
                setenv("XDG_CONFIG_HOME", QFile::encodeName(configHome).constData(), 1);
                if (QDir().mkdir(readOnly + "/probe"))
                    return std::string("the folder takes new names");
                return SettingsStore::value("lastSynced", "none").toString().toStdString();
            });
    };

    EXPECT_EQ(readAsAnotherUser(), "planted");

    ASSERT_TRUE(QFile::remove(settings));
    makeFifo(outside);
    ASSERT_TRUE(QFile::link(outside, settings));
    EXPECT_EQ(readAsAnotherUser(), "none");
    EXPECT_TRUE(QFileInfo(settings).isSymLink()) << "it stays where it is";

    ASSERT_TRUE(QFile::remove(settings));
    writeBytes(settings, "[General]\nlastSynced=plan\xfft\n");
    ASSERT_TRUE(mode(settings, 0644));
    EXPECT_EQ(readAsAnotherUser(), "none");
    EXPECT_EQ(bytesOf(settings), QByteArray("[General]\nlastSynced=plan\xfft\n"));
    mode(readOnly, 0755);
}

// The configuration and the temporary folder on one file system, filled to its last byte, in a
// child process: a file system of its own where this machine lets it mount one; else every write
// of a byte refused (RLIMIT_FSIZE), said on the output. What the consent reads as, before and after
// a setting that cannot be stored.
std::string consentOnAFullDisk(const QString& disk)
{
    return inChild(
        [] {},
        [&disk]
        {
            std::string way = guitest::enterOwnMounts();
            if (way.empty())
                way = guitest::mountSmallFileSystem(disk, 256 * 1024);
            const QString config = disk + "/config";
            const QString temporary = disk + "/tmp";
            if (!QDir().mkpath(config) || !QDir().mkpath(temporary))
                return std::string("no folders");
            setenv("XDG_CONFIG_HOME", QFile::encodeName(config).constData(), 1);
            setenv("TMPDIR", QFile::encodeName(temporary).constData(), 1);
            QtUI::ConsentMarkers consent;
            if (!consent.give("eula") || !consent.give("privacy"))
                return std::string("consent not stored");
            if (way.empty())
            {
                const std::string full = guitest::fillFileSystem(disk);
                if (!full.empty())
                    return full;
            }
            else
            {
                std::printf("A file size limit stands in for the full disk: %s\n", way.c_str());
                std::fflush(stdout);
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit nothing{0, 0};
                setrlimit(RLIMIT_FSIZE, &nothing);
            }
            const auto given = [&consent]
            { return consent.isGiven("eula") && consent.isGiven("privacy") ? "given" : "not given"; };
            std::string report = given();
            report += SettingsStore::setValue("lastSynced", "after") ? ", stored, " : ", not stored, ";
            return report + given();
        });
}

// The consent stored is read on a full disk: the start does not ask for it again.
TEST_F(FileLayerSettings, ConsentIsReadOnAFullDisk)
{
    const QString disk = QDir::homePath() + "/full-disk";
    EXPECT_EQ(consentOnAFullDisk(disk), "given, not stored, given");
    QDir(disk).removeRecursively();
}

// Settings that cannot be stored (their folder read-only, in mounts of a child of its own) hold for
// the process as given, each read back over what the file says, while the file keeps what it had;
// the next store that succeeds takes every one of them to the file with its own.
TEST_F(FileLayerSettings, SettingsNotStoredHoldAndGoWithTheNextStoreThatSucceeds)
{
    ASSERT_TRUE(SettingsStore::setValue("lastSynced", "before"));
    const QByteArray before = bytesOf(file);
    const std::string report = inChild(
        [] {},
        [&]
        {
            std::string apart = guitest::enterOwnMounts();
            if (apart.empty())
                apart = guitest::bindReadOnly(folder);
            if (!apart.empty())
                return "skip: " + apart;
            std::string said = SettingsStore::setValue("lastSynced", "held") ? "stored" : "not stored";
            said +=
                SettingsStore::setValue("serverUrl", "https://held.example") ? ", stored" : ", not stored";
            said += " | " + SettingsStore::value("lastSynced").toString().toStdString() + " " +
                    SettingsStore::value("serverUrl").toString().toStdString();
            said += bytesOf(file) == before ? " | the file as it was" : " | the file changed";
            if (umount2(QFile::encodeName(folder).constData(), 0) != 0)
                return std::string("skip: umount");
            said += SettingsStore::setValue("eula", "after") ? " | stored" : " | not stored";
            return said;
        });
    if (report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report, "not stored, not stored | held https://held.example | the file as it was | stored");
    const QSettings stored(file, QSettings::IniFormat);
    EXPECT_EQ(stored.value("lastSynced").toString(), "held");
    EXPECT_EQ(stored.value("serverUrl").toString(), "https://held.example");
    EXPECT_EQ(stored.value("eula").toString(), "after");
}

// What another client of the user stores while a setting of this process is held.
struct StoredMeanwhile
{
    const char* what;
    // The key and value stored; no key: nothing is.
    const char* key;
    const char* value;
    // What the held setting (lastSynced) then reads as, and what the next store leaves in the file.
    const char* read;
    const char* stored;
};

// A setting that could not be stored (its folder read-only, in mounts of a child of its own) holds
// while the file keeps what it held of its key, and goes with the next store that succeeds; a value
// another client stored for it meanwhile (outside those mounts) is read from then on and kept by
// that store, and one it stored for another key leaves the held setting as it was.
TEST_F(FileLayerSettings, AHeldSettingGoesWithTheNextStoreOnlyWhileTheFileKeepsWhatItHad)
{
    const StoredMeanwhile cases[] = {
        {"nothing stored meanwhile", nullptr, nullptr, "held", "held"},
        {"the same key stored", "lastSynced", "newer", "newer", "newer"},
        {"another key stored", "serverUrl", "https://other.example", "held", "held"},
    };
    for (const StoredMeanwhile& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(folder).removeRecursively() && QDir().mkpath(folder));
        ASSERT_TRUE(SettingsStore::setValue("lastSynced", "before"));
        zutest::ChildProcess client(
            [&](const zutest::ParentEnds& parent)
            {
                std::string apart = guitest::enterOwnMounts();
                if (apart.empty())
                    apart = guitest::bindReadOnly(folder);
                if (!apart.empty())
                    return parent.say("skip: " + apart + "\n") ? 0 : 1;
                parent.say(SettingsStore::setValue("lastSynced", "held") ? "stored\n" : "held\n");
                parent.nextLine();
                std::string said = SettingsStore::value("lastSynced").toString().toStdString();
                if (umount2(QFile::encodeName(folder).constData(), 0) != 0)
                    return parent.say("skip: umount\n") ? 0 : 1;
                said += SettingsStore::setValue("eula", "after") ? " | stored" : " | not stored";
                return parent.say(said + "\n") ? 0 : 1;
            });
        const std::string first = client.nextLine();
        if (first.rfind("skip: ", 0) == 0)
            GTEST_SKIP() << first;
        ASSERT_EQ(first, "held") << client.end().why;
        if (c.key)
        {
            ASSERT_TRUE(SettingsStore::setValue(c.key, c.value));
        }
        client.tell("go");
        EXPECT_EQ(client.nextLine(), std::string(c.read) + " | stored");
        EXPECT_TRUE(client.end().exitedWith(0)) << client.end().why;
        const QSettings stored(file, QSettings::IniFormat);
        EXPECT_EQ(stored.value("lastSynced").toString(), c.stored);
        EXPECT_EQ(stored.value("eula").toString(), "after");
        if (c.key)
        {
            EXPECT_EQ(stored.value(c.key).toString(), c.key == QString("lastSynced") ? c.stored : c.value);
        }
    }
}

// A store killed while it holds the settings' lock leaves its lock file, which the next start's sweep
// removes once the lock is free, naming it; a store that still holds it keeps it until it lets go.
// Where no lock is kept the store leaves nothing.
TEST_F(FileLayerSettings, AStoreKilledHoldingItsLockLeavesNothingAfterTheNextStart)
{
    const bool kept = zutest::locksKept(QFile::encodeName(folder).toStdString());
    const QString lockName = "." + QFileInfo(file).fileName() + ".lock";
    for (const bool killed : {true, false})
    {
        SCOPED_TRACE(killed ? "killed" : "running");
        zutest::ChildProcess store(
            [&](const zutest::ParentEnds& parent)
            {
                // The lock as a store takes it, held until the case lets it go or kills the store.
                const zu::LockFile lock(QtUI::HostFolder(folder).dataFolder(),
                                        QFile::encodeName(lockName).toStdString(), zu::LockKind::EXCLUSIVE,
                                        {});
                parent.say(lock ? "held\n" : "not held\n");
                parent.nextLine();
                return 0;
            });
        ASSERT_EQ(store.nextLine(), kept ? "held" : "not held") << store.end().why;
        if (killed)
        {
            store.kill();
            EXPECT_EQ(store.end().how, zutest::ChildEnd::SIGNALLED) << store.end().why;
        }
        EXPECT_EQ(filesBelow(folder), kept ? QStringList{lockName} : QStringList{})
            << filesBelow(folder).join(' ').toStdString();

        testing::internal::CaptureStdout();
        SettingsStore::removeLeftovers();
        const std::string logged = testing::internal::GetCapturedStdout();

        EXPECT_EQ(filesBelow(folder), kept && !killed ? QStringList{lockName} : QStringList{})
            << filesBelow(folder).join(' ').toStdString();
        EXPECT_EQ(
            logged.find("Removed " + QtUI::HostFolders::maskHomePath(folder + "/" + lockName).toStdString() +
                        ": left by a write of the settings whose writer has ended") != std::string::npos,
            kept && killed)
            << logged;
        if (!killed)
        {
            store.tell("done");
            EXPECT_TRUE(store.end().exitedWith(0)) << store.end().why;
            EXPECT_EQ(filesBelow(folder), QStringList{});
        }
    }
}

// A store killed before any of its steps on the disk leaves the settings as they were or as stored,
// and after the next start's sweep nothing of it beside them: not its new file, not the file it
// replaced (when the kill came between the two steps that put the new one in place), not its lock
// file. (Where no lock is kept no writer can be proved ended, and what it leaves stays.)
TEST_F(FileLayerSettings, AStoreKilledAtAnyStepLeavesNothingAfterTheNextStart)
{
    if (!zutest::locksKept(QFile::encodeName(folder).toStdString()))
        GTEST_SKIP() << "the settings' file system keeps no locks: no writer can be proved ended";
    const QString name = QFileInfo(file).fileName();
    for (int step = 1;; ++step)
    {
        ASSERT_LT(step, 100) << "the store never finished";
        ASSERT_TRUE(SettingsStore::setValue("lastSynced", "old"));
        const zutest::TracedRun run =
            zutest::runKilledAtStep(step, {}, [] { SettingsStore::setValue("lastSynced", "new"); });
        ZUTEST_SKIP_WHERE_TRACING_IS_REFUSED(run);
        ASSERT_NE(run.end, zutest::TracedRun::FAILED) << "step " << step << ": " << run.why;

        const QString read = SettingsStore::value("lastSynced").toString();
        EXPECT_TRUE(read == "old" || read == "new") << "step " << step << ": " << read.toStdString();
        if (run.end == zutest::TracedRun::FINISHED)
        {
            EXPECT_EQ(read, "new");
        }
        testing::internal::CaptureStdout();
        SettingsStore::removeLeftovers();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(filesBelow(folder), QStringList{name})
            << "step " << step << ": " << filesBelow(folder).join(' ').toStdString();
        if (run.end == zutest::TracedRun::FINISHED)
            break;
    }
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A read the system fails midway (EIO): the settings file leads to a kernel file whose read
// fails, through a folder beside it that only the child process has it mounted in. The file is not
// taken for a broken one: it stays where it is, nothing is written over it, and the log says so
// once.
TEST_F(FileLayerSettings, AReadThatFailsMidwayLeavesTheFileAsItIsAndWritesNothing)
{
    const QString failing = guitest::failingKernelFile();
    if (failing.isEmpty())
        GTEST_SKIP() << "this machine shows no kernel file whose read fails";
    const QString mountPoint = folder + "/failing";
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const QString target = "failing/" + QFileInfo(failing).fileName();
    ASSERT_TRUE(QFile::link(target, file));
    // The store takes its lock before it reads, and its lock file goes with it.
    const QStringList before = namesIn(folder);

    const std::string report =
        inChild([] {},
                [&]
                {
                    std::string why = guitest::enterOwnMounts();
                    if (why.empty())
                        why = guitest::bindFolder(QFileInfo(failing).absolutePath(), mountPoint);
                    if (!why.empty())
                        return "skip: " + why;
                    testing::internal::CaptureStdout();
                    const QVariant eula = SettingsStore::value("eula");
                    const QString synced = SettingsStore::value("lastSynced", "none").toString();
                    const bool stored = SettingsStore::setValue("lastSynced", "new");
                    const QString log = QString::fromStdString(testing::internal::GetCapturedStdout());
                    std::string said =
                        "eula " + std::string(eula.isValid() ? "read" : "unknown") + ", lastSynced " +
                        synced.toStdString() + (stored ? ", stored" : ", not stored") + ", told " +
                        std::to_string(log.count("Cannot read the settings file ")) + " time(s)";
                    // The file is a link to the kernel's file, which the log names too.
                    if (log.contains(QtUI::HostFolders::maskHomePath(file) + " (a link to ") &&
                        log.contains(QFileInfo(failing).fileName() + "): Input/output error"))
                        said += ", naming the file and the error";
                    if (log.contains("Skipped"))
                        said += ", set aside";
                    return said + ", names " + namesIn(folder).join(' ').toStdString();
                });
    if (report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report,
              "eula unknown, lastSynced none, not stored, told 1 time(s), naming the file and the error, "
              "names " +
                  before.join(' ').toStdString());
    EXPECT_EQ(namesIn(folder), before);
    EXPECT_EQ(linkTarget(file), target.toStdString()) << "the file as it was";
}

// One of the writers of TwoProcessesStoringAtOnceKeepEachOthersSettings, a program of its own:
// stores its settings (writer<writer>/key<i>) once told to start; 0 when every one was stored.
const zutest::NamedPart
    settingsWriter("settings-writer",
                   [](const std::vector<std::string>& arguments, const zutest::ParentEnds& parent)
                   {
                       const QString writer = QString::fromStdString(arguments.at(0));
                       const int settings = std::stoi(arguments.at(1));
                       bool stored = parent.nextLine() == "start";
                       for (int i = 0; i < settings; ++i)
                           stored = SettingsStore::setValue(QString("writer%1/key%2").arg(writer).arg(i),
                                                            QString::number(i)) &&
                                    stored;
                       return stored ? 0 : 1;
                   });

// Two processes of the user storing settings at the same time, each its own keys: every key of
// both is kept (where the file system keeps locks: the log says that it does not).
TEST_F(FileLayerSettings, TwoProcessesStoringAtOnceKeepEachOthersSettings)
{
    if (!zutest::locksKept(QFile::encodeName(folder).toStdString()))
        GTEST_SKIP() << zutest::noLocksKept;
    constexpr int writers = 2;
    constexpr int settingsEach = 15;
    // Both start when the parent tells them to.
    std::vector<std::unique_ptr<zutest::ChildProcess>> children;
    for (int writer = 0; writer < writers; ++writer)
    {
        children.push_back(std::make_unique<zutest::ChildProcess>(
            zutest::partProgram("settings-writer", {std::to_string(writer), std::to_string(settingsEach)})));
        ASSERT_GT(children.back()->pid(), 0) << children.back()->end().why;
    }
    for (const auto& child : children)
        child->tell("start");
    for (const auto& child : children)
    {
        const zutest::ChildEnd& end = child->end();
        EXPECT_TRUE(end.exitedWith(0))
            << (end.exitedWith(1) ? "a setting was not stored" : "a writer " + end.why) << ": " << end.said;
    }
    QStringList lost;
    for (int writer = 0; writer < writers; ++writer)
        for (int i = 0; i < settingsEach; ++i)
        {
            const QString key = QString("writer%1/key%2").arg(writer).arg(i);
            if (SettingsStore::value(key).toString() != QString::number(i))
                lost << key;
        }
    EXPECT_TRUE(lost.isEmpty()) << lost.join(' ').toStdString();
}

// What writers of the settings left beside the file when they ended before their commit goes, each
// named in the log; every other name stays: a running writer's, another file's, a link, the scratch
// folders of an earlier version (which no lock proves its) beside the file and in the temporary
// folder.
TEST_F(FileLayerSettings, WhatEndedWritersLeftIsSweptAndNothingElse)
{
    if (!zutest::locksKept(QFileInfo(file).absolutePath().toStdString()))
        GTEST_SKIP() << "the settings' file system keeps no locks: no writer can be proved ended";
    const QString name = QFileInfo(file).fileName();
    const QString gone = QString::number(zutest::endedProcess());
    const QString temporary = QDir::homePath() + "/tmp";
    const QString linkedFolder = QDir::homePath() + "/linked";
    const QStringList leftovers{"." + name + "." + gone + ".7.part", "." + name + "." + gone + ".12.part"};
    QStringList kept{name,
                     name + ".broken",
                     name + "." + gone + ".1.part",
                     "." + name + ".notes",
                     "." + name + "." + gone + ".part",
                     "." + name + "." + gone + ".1.part.txt",
                     "." + name + "x." + gone + ".1.part",
                     "." + name + "." + gone + ".1.scratch/settings.conf",
                     "." + name + "." + gone + ".1.scratch.txt",
                     ".Other.conf." + gone + ".1.part",
                     ".Other.conf." + gone + ".1.scratch/settings.conf",
                     "." + name + "." + gone + ".5.part"};
    for (const QString& planted : leftovers + kept)
        writeBytes(folder + "/" + planted, "x");
    writeBytes(linkedFolder + "/users-file", "x");
    QFile::remove(folder + "/." + name + "." + gone + ".5.part");
    ASSERT_TRUE(QFile::link(linkedFolder + "/users-file", folder + "/." + name + "." + gone + ".5.part"));
    writeBytes(temporary + "/." + name + "." + gone + ".3.scratch/settings.conf", "x");
    zu::ConfinedWrite running(QtUI::HostFolder(folder).dataFolder(), QFile::encodeName(name).toStdString(),
                              zu::ConfinedWrite::REPLACE);
    ASSERT_TRUE(running.write("[General]\nrunning=1\n"));
    for (const QString& planted : filesBelow(folder))
        if (!kept.contains(planted) && !leftovers.contains(planted))
            kept << planted;

    const QByteArray temporaryBefore = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    testing::internal::CaptureStdout();
    SettingsStore::removeLeftovers();
    const std::string logged = testing::internal::GetCapturedStdout();
    if (temporaryBefore.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", temporaryBefore);

    kept.sort();
    EXPECT_EQ(filesBelow(folder), kept);
    for (const QString& leftover : leftovers)
        EXPECT_NE(logged.find(("Removed " + QtUI::HostFolders::maskHomePath(folder + "/" + leftover) +
                               ": left by a write of the settings whose writer has ended")
                                  .toStdString()),
                  std::string::npos)
            << logged;
    EXPECT_EQ(filesBelow(temporary), QStringList{"." + name + "." + gone + ".3.scratch/settings.conf"});
    EXPECT_EQ(filesBelow(linkedFolder), QStringList{"users-file"});
    EXPECT_TRUE(running.commit()) << running.error();
    EXPECT_EQ(SettingsStore::value("running").toString(), "1");
    QDir(temporary).removeRecursively();
    QDir(linkedFolder).removeRecursively();
}

// The settings of a configuration folder below the case's scratch folder, where each state a power
// cut may leave is laid: a setting stored, its states read back as the start reads them.
class PowerCutSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = zutest::scratchFolder() / "config";
        std::filesystem::create_directories(home);
        was = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.string()));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", was); }

    // "changed" reads as old or as stored, "kept" as it was, and nothing is set aside; once the
    // store has reported success, "changed" reads as stored.
    void expectOldOrNew(const QVariant& old)
    {
        const zutest::FileCallRecording recording =
            zutest::recordFileCalls(home, {}, [] { return SettingsStore::setValue("changed", "new"); });
        ZUTEST_SKIP_WHERE_TRACING_IS_REFUSED(recording.run);
        ASSERT_TRUE(recording.succeeded()) << recording.run.why;
        const QVariant kept = SettingsStore::value("kept");
        const QString broken = SettingsStore::filePath() + ".broken";
        const auto readBack = [&](std::string& seen)
        {
            const QVariant changed = SettingsStore::value("changed");
            const bool keptRead = SettingsStore::value("kept") == kept;
            const bool setAside = QFileInfo::exists(broken);
            seen = "changed: " + changed.toString().toStdString() + (keptRead ? "" : ", kept lost") +
                   (setAside ? ", the file set aside" : "");
            if (!keptRead || setAside)
                return zutest::ReadBack::NEITHER;
            return changed == old     ? zutest::ReadBack::OLD
                   : changed == "new" ? zutest::ReadBack::NEW
                                      : zutest::ReadBack::NEITHER;
        };
        const zutest::PowerCutReport report = zutest::checkPowerCuts(recording, readBack);
        EXPECT_EQ(report.faults, "");
        EXPECT_GT(report.readOld, 0u);
        EXPECT_GT(report.readNew, 0u);
    }

    std::filesystem::path home;
    QByteArray was;
};

// A power cut at any point of storing a setting leaves the settings as they were or with the new
// value, every other key kept; once the store has reported success, with the new value.
TEST_F(PowerCutSettings, ASettingChangedReadsAsTheOldValueOrTheNew)
{
    ASSERT_TRUE(SettingsStore::setValue("kept", "kept"));
    ASSERT_TRUE(SettingsStore::setValue("changed", "old"));
    expectOldOrNew("old");
}

// The first setting makes the settings' folder and keeps it with the file: its parent is flushed
// after the folder is made, or a setting reported stored is gone after a power cut.
TEST_F(PowerCutSettings, TheFirstSettingKeepsTheFolderItMade)
{
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(SettingsStore::filePath()).absolutePath()));
    expectOldOrNew(QVariant());
}

} // namespace
