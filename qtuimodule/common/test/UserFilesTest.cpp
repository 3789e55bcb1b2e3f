#include "qtuimodule/common/services/UserFiles.h"

#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/SettingsStore.h"
#include "qtuimodule/common/test/UserFilesSupport.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "testfw/TestResult.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using QtUI::Dictionary;
using QtUI::FileRead;
using QtUI::HostFolder;
using QtUI::ResourceHandler;

using namespace userfiles;

namespace
{

// The check every read of the host's folders goes through: what it reads, what it refuses; a file
// is read as the user's own unless it is said to be the bundle's.
TEST(UserFilesCheck, ReadsOnlyARegularFileOfItsFolderWithinItsBound)
{
    QTemporaryDir dir;
    const QString inside = dir.path() + "/inside";
    writeBytes(inside + "/plain", "0123456789");
    writeBytes(inside + "/larger", "0123456789A");
    writeBytes(dir.path() + "/outside/secret", "secret");
    makeFifo(inside + "/fifo");
    QDir().mkpath(inside + "/folder");
    QFile::link(inside + "/plain", inside + "/link-inside");
    QFile::link(dir.path() + "/outside/secret", inside + "/link-outside");
    ASSERT_EQ(symlink("nothing", QFile::encodeName(inside + "/dangling").constData()), 0);
    ASSERT_EQ(link(QFile::encodeName(dir.path() + "/outside/secret").constData(),
                   QFile::encodeName(inside + "/second-name").constData()),
              0);

    struct Case
    {
        const char* name;
        FileRead::Outcome outcome;
        const char* reasonOrBytes;
    };
    const Case cases[] = {
        {"plain", FileRead::READ, "0123456789"},
        {"link-inside", FileRead::READ, "0123456789"},
        {"larger", FileRead::REFUSED, "larger than 10 bytes"},
        {"fifo", FileRead::REFUSED, "not a regular file"},
        {"folder", FileRead::REFUSED, "not a regular file"},
        {"link-outside", FileRead::REFUSED, "a link leads outside the data folder"},
        {"second-name", FileRead::REFUSED,
         "a file written in place or read as the user's own may not be a link or have a second name"},
        {"dangling", FileRead::MISSING, ""},
        {"missing", FileRead::MISSING, ""},
    };
    const HostFolder folder(inside);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FileRead read = QtUI::readFile(folder, c.name, 10);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(read.outcome == FileRead::READ ? read.bytes.toStdString() : read.reason.toStdString(),
                  c.reasonOrBytes);
    }
    // A file of the synchronised bundle is the server's, read whatever names it has.
    EXPECT_EQ(QtUI::readFile(folder, "second-name", 10, QtUI::FileOwner::BUNDLE).bytes, "secret");
}

// A handler whose output lies beside its program's "bin" folder.
class HandlerBesideBin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString program = dir.path() + "/bin/corvane_client";
        writeBytes(program, "program");
        resourceHandler = std::make_unique<ResourceHandler>(program, &dictionary, "en_US");
    }

    QTemporaryDir dir;
    Dictionary dictionary;
    std::unique_ptr<ResourceHandler> resourceHandler;
};

// The history of two earlier sessions.
class UserFilesSession : public HandlerBesideBin
{
protected:
    void SetUp() override
    {
        HandlerBesideBin::SetUp();
        QObject::connect(resourceHandler.get(), &ResourceHandler::sendResultHistoryEntries,
                         [this](const std::vector<std::string>& entries) { keys = entries; });
        QObject::connect(resourceHandler.get(), &ResourceHandler::sessionSaveFailed,
                         [this](const QString& file, const QString& reason)
                         { failure = file + ": " + reason; });
        ConfigInfo config;
        config.name = "pthread-0";
        resourceHandler->onConfigsUpdated({config});
        for (const QString& name : {earlier, later})
        {
            writeBytes(session(name) + "/cl_tollek.json",
                       QByteArray::fromStdString(resultListJson("cl_tollek", "cpu")));
            writeBytes(session(name) + "/configurations", "pthread-0\n");
        }
        resourceHandler->loadResultHistory();
    }

    void saveSession(const std::string& result)
    {
        resourceHandler->startSession(1);
        resourceHandler->storeTestResult("cl_tollek", result);
    }

    QString results() const { return resourceHandler->getResultsPath(); }
    QString session(const QString& name) const { return results() + "/" + name; }

    // Loads the history the way the start does, on a watchdog, with what it echoes to the log.
    std::string loadHistory(const QString& fifo = QString())
    {
        testing::internal::CaptureStdout();
        guitest::FifoWatchdog watchdog(fifo);
        resourceHandler->loadResultHistory();
        EXPECT_TRUE(watchdog.endedInTime()) << "the history load hung on a FIFO";
        return testing::internal::GetCapturedStdout();
    }

    std::vector<std::string> keys;
    QString failure;
    const QString earlier = "2020-01-01_10-00-00";
    const QString later = "2020-01-02_10-00-00";
};

TEST_F(UserFilesSession, FullDiskKeepsTheEarlierHistoryShowsTheRunAndSaysWhy)
{
    const QStringList earlierFiles = filesBelow(results());
    const QByteArray earlierResult = bytesOf(session(later) + "/cl_tollek.json");

    // About the size of the longest run's results, past what the "disk" takes.
    const std::string large = resultListJson("cl_tollek", std::string(200000, 'd'));
    const std::string report = inChildWithFileSizeLimit(64 * 1024,
                                                        [&]
                                                        {
                                                            saveSession(large);
                                                            std::string shown;
                                                            for (const std::string& key : keys)
                                                                shown += key + ";";
                                                            return failure.toStdString() + "\n" + shown;
                                                        });

    // The child said which file of the session's folder and why, and still listed the run it could not save.
    const QStringList lines = QString::fromStdString(report).split('\n');
    ASSERT_EQ(lines.size(), 2) << report;
    EXPECT_TRUE(lines[0].startsWith(QtUI::HostFolders::maskHomePath(results()) + "/") &&
                lines[0].endsWith("/cl_tollek.json: " + QString::fromLocal8Bit(std::strerror(EFBIG))))
        << report;
    EXPECT_EQ(lines[1].count(';'), 3) << report;
    // On the disk: the earlier sessions as they were, nothing of the failed one, no file half
    // written.
    EXPECT_EQ(filesBelow(results()), earlierFiles);
    EXPECT_EQ(bytesOf(session(later) + "/cl_tollek.json"), earlierResult);
    loadHistory();
    EXPECT_EQ(keys, (std::vector<std::string>{earlier.toStdString() + "@@@pthread-0",
                                              later.toStdString() + "@@@pthread-0"}));
}

// A broken file of a session's folder: made by the case, then found by the history load.
struct BrokenSessionFile
{
    const char* kind;
    const char* name;
    std::function<void(const QString& path)> make;
};

void PrintTo(const BrokenSessionFile& broken, std::ostream* out)
{
    *out << broken.kind;
}

class UserFilesBrokenSessionFile : public UserFilesSession,
                                   public ::testing::WithParamInterface<BrokenSessionFile>
{
};

// The start reads the history: a bad file of one session is skipped with one line naming it and
// kept aside; every other session is read.
TEST_P(UserFilesBrokenSessionFile, IsSkippedNamedAndKeptAsideAndTheRestIsRead)
{
    const QString path = session(later) + "/" + GetParam().name;
    QFile::remove(path);
    GetParam().make(path);
    const bool fifo = isFifo(path);
    const qint64 size = QFileInfo(path).size();

    const std::string log = loadHistory(path);

    // The other session is whole.
    EXPECT_EQ(resourceHandler->getHistoryEntry(earlier.toStdString() + "@@@pthread-0").size(), 1u) << log;
    EXPECT_FALSE(QFileInfo::exists(path));
    const QString aside = path + ".broken";
    EXPECT_TRUE(QFileInfo::exists(aside)) << "kept aside, never deleted";
    EXPECT_EQ(isFifo(aside), fifo);
    EXPECT_EQ(QFileInfo(aside).size(), size);
    const std::string line = "Skipped " + QtUI::HostFolders::maskHomePath(path).toStdString() + ": ";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_NE(log.find("kept as " + QFileInfo(aside).fileName().toStdString()), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    UserFiles, UserFilesBrokenSessionFile,
    ::testing::Values(BrokenSessionFile{"FifoConfigurations", "configurations", makeFifo},
                      BrokenSessionFile{"FifoResultFile", "cl_tollek.json", makeFifo},
                      BrokenSessionFile{"HugeResultFile", "cl_tollek.json",
                                        [](const QString& path) { makeSparse(path, 200 * 1024 * 1024); }},
                      BrokenSessionFile{"HugeConfigurations", "configurations",
                                        [](const QString& path)
                                        { makeSparse(path, QtUI::FileBounds::configurations + 1); }},
                      // As a write cut short by a full disk left it.
                      BrokenSessionFile{
                          "CorruptResultFile", "cl_tollek.json",
                          [](const QString& path) {
                              writeBytes(
                                  path,
                                  QByteArray::fromStdString(resultListJson("cl_tollek", "gpu")).left(40));
                          }}),
    [](const ::testing::TestParamInfo<BrokenSessionFile>& info) { return std::string(info.param.kind); });

// The settings store, read as the start reads the consent; its folder emptied before and after
// each case, which leaves a settings file and what it set aside there.
class UserFilesSettings : public HandlerBesideBin
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(settingsFolder).removeRecursively() && QDir().mkpath(settingsFolder));
        HandlerBesideBin::SetUp();
    }
    void TearDown() override { QDir(settingsFolder).removeRecursively(); }

    const QString settingsFile = QtUI::SettingsStore::filePath();
    const QString settingsFolder = QFileInfo(settingsFile).absolutePath();
};

TEST_F(UserFilesSettings, FullDiskKeepsTheEarlierSettingsAndIsReported)
{
    // Settings larger than the "disk" takes, so that any write of them fails.
    ASSERT_TRUE(resourceHandler->setLastSynced(QString(100000, 'v')));
    const QByteArray before = bytesOf(settingsFile);
    ASSERT_GT(before.size(), 100000);
    const QStringList files = filesBelow(QFileInfo(settingsFile).absolutePath());

    const std::string report =
        inChildWithFileSizeLimit(64 * 1024,
                                 [&]
                                 {
                                     testing::internal::CaptureStdout();
                                     const bool saved = resourceHandler->setEulaAccepted();
                                     const std::string log = testing::internal::GetCapturedStdout();
                                     return std::string(saved ? "saved\n" : "not saved\n") + log;
                                 });

    // The log names the file and why, once.
    EXPECT_EQ(report.substr(0, report.find('\n')), "not saved");
    const std::string why = "Corvane.conf: File too large";
    EXPECT_NE(report.find(why), std::string::npos) << report;
    EXPECT_EQ(report.find(why), report.rfind(why)) << report;
    EXPECT_EQ(bytesOf(settingsFile), before);
    EXPECT_EQ(filesBelow(QFileInfo(settingsFile).absolutePath()), files);
    EXPECT_FALSE(resourceHandler->isEulaAccepted());
}

struct BrokenSettings
{
    const char* kind;
    std::function<void(const QString& path)> make;
};

void PrintTo(const BrokenSettings& broken, std::ostream* out)
{
    *out << broken.kind;
}

class UserFilesBrokenSettings : public UserFilesSettings, public ::testing::WithParamInterface<BrokenSettings>
{
};

// The licence question reads the settings first thing at start: a bad file reads as no consent
// and stays where it is; the next consent keeps it aside and is stored in a new file.
TEST_P(UserFilesBrokenSettings, ReadAsNoConsentKeptAsideAndWrittenAnew)
{
    GetParam().make(settingsFile);
    const bool fifo = isFifo(settingsFile);
    const qint64 size = QFileInfo(settingsFile).size();

    testing::internal::CaptureStdout();
    guitest::FifoWatchdog watchdog(settingsFile);
    EXPECT_FALSE(resourceHandler->isEulaAccepted());
    EXPECT_TRUE(watchdog.endedInTime()) << "reading the settings hung on a FIFO";
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_NE(log.find("Skipped " + QtUI::HostFolders::maskHomePath(settingsFile).toStdString()),
              std::string::npos)
        << log;
    EXPECT_EQ(isFifo(settingsFile), fifo) << "a read moves nothing";
    EXPECT_EQ(QFileInfo(settingsFile).size(), size);
    EXPECT_TRUE(resourceHandler->setEulaAccepted());
    EXPECT_TRUE(resourceHandler->isEulaAccepted());
    const QString aside = settingsFile + ".broken";
    EXPECT_EQ(isFifo(aside), fifo);
    EXPECT_EQ(QFileInfo(aside).size(), size);
}

INSTANTIATE_TEST_SUITE_P(
    UserFiles, UserFilesBrokenSettings,
    ::testing::Values(BrokenSettings{"Fifo", makeFifo},
                      BrokenSettings{"Huge", [](const QString& path)
                                     { makeSparse(path, QtUI::FileBounds::settings + 1); }},
                      BrokenSettings{"Corrupt", [](const QString& path)
                                     { writeBytes(path, "[General\neula=@ByteArray("); }}),
    [](const ::testing::TestParamInfo<BrokenSettings>& info) { return std::string(info.param.kind); });

} // namespace
