#include "qtuimodule/common/services/SettingsStore.h"

#include "qtuimodule/common/services/UserFiles.h"
#include "qtuimodule/common/test/UserFilesSupport.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "zu/ConfinedOpen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    void TearDown() override { QDir(folder).removeRecursively(); }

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
// is stored in a new file in its place, or not at all, never written through it.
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
        EXPECT_EQ(SettingsStore::value("lastSynced").toString(),
                  GetParam().replacedByTheNextSetting ? "stored" : "");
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
                      RefusedFile{"LinkOutOfItsFolder",
                                  [](const QString& path, const QString& outside)
                                  {
                                      writeBytes(outside, kPlanted);
                                      ASSERT_TRUE(QFile::link(outside, path));
                                  },
                                  true},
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

// Damage that QSettings reads without a word: the file is set aside as it is and not read.
TEST_P(FileLayerSettingsNotFromQt, IsSetAsideUnread)
{
    writeBytes(file, GetParam().text);

    std::string log;
    const QVariant read = readOnWatch(log);

    EXPECT_FALSE(read.isValid()) << read.toString().toStdString();
    EXPECT_FALSE(SettingsStore::value("serverUrl").isValid());
    EXPECT_NE(
        log.find(": not a settings file; kept as " + QFileInfo(file).fileName().toStdString() + ".broken"),
        std::string::npos)
        << log;
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(bytesOf(file + ".broken"), GetParam().text);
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
    EXPECT_EQ(filesBelow(folder), QStringList{QFileInfo(file).fileName()}) << "no scratch folder left";
}

// Calls hook once for the first open of name that the file layer makes, and lets go at the end.
class OnFirstOpen
{
public:
    OnFirstOpen(const std::string& name, std::function<void()> hook)
    {
        zu::afterConfinedOpen = [name, hook, done = false](const std::string& opened) mutable
        {
            if (done || opened != name)
                return;
            done = true;
            hook();
        };
    }
    ~OnFirstOpen() { zu::afterConfinedOpen = nullptr; }
};

// The bytes read are the file that passed its check: a file put in its place after the open is
// never opened by its name afterwards.
TEST_F(FileLayerSettings, AFileSwappedAfterItsOpenIsNotReadInItsPlace)
{
    writeBytes(file, "[General]\nlastSynced=checked\n");
    const QString swapped = outside;
    writeBytes(swapped, kPlanted);
    bool swappedIn = false;
    QVariant read;
    {
        OnFirstOpen swap(QFileInfo(file).fileName().toStdString(),
                         [&]
                         {
                             swappedIn = std::rename(QFile::encodeName(swapped).constData(),
                                                     QFile::encodeName(file).constData()) == 0;
                         });
        read = SettingsStore::value("lastSynced");
    }
    ASSERT_TRUE(swappedIn);
    EXPECT_EQ(read.toString(), "checked");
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
    writeBytes(outside, kPlanted);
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

} // namespace
