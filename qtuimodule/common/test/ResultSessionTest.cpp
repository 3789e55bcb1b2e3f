/*
 * Follows test runs through ResourceHandler, from the start of a session to the history read back
 * from disk. startSession says how many results to expect, storeTestResult counts them, and the
 * last one writes a folder named after the time, with a JSON file per test id and a configurations
 * file. History keys join the folder name and the configuration name with "@@@", and the fixture
 * collects them from the emitted signal. A result's configId is its index into the configurations,
 * so the order of that list matters. Failed saves, damaged files and clearing are covered as well.
 */
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "testfw/TestResult.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using QtUI::Dictionary;
using QtUI::ResourceHandler;

namespace
{

// Builds the JSON text that storeTestResult takes. With count above 1 it holds several records of
// the same test, told apart by their scores: 10, 11 and so on.
std::string resultJson(const std::string& testId, int configId, const std::string& deviceName,
                       tfw::TestResult::Status status = tfw::TestResult::OK, int count = 1)
{
    std::vector<tfw::TestResult> results;
    for (int i = 0; i < count; ++i)
    {
        tfw::TestResult result;
        result.test_id = testId;
        result.status = status;
        result.score = 10.0 + i;
        result.unit = "mhash/sec";
        result.compute_result.configId = configId;
        result.compute_result.iteration_count = 5;
        result.compute_result.device_name = deviceName;
        results.push_back(result);
    }
    return tfw::writeTestResultList(results, false);
}

ConfigInfo config(const std::string& name)
{
    ConfigInfo info;
    info.name = name;
    info.type = "CPU";
    return info;
}

// Gives an empty string for a file that cannot be read, so comparing with "" does not prove that
// the file exists.
QString readText(const QString& path)
{
    QString text;
    ResourceHandler::readTextFile(path, text);
    return text;
}

// A handler whose output lies beside its program's "bin" folder, collecting the history it emits.
class ResultSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString program = dir.path() + "/bin/corvane_client";
        // The handler sees a program folder ending in "bin", which puts its output into
        // <temp>/output, inside the folder removed after the test.
        QDir().mkpath(dir.path() + "/bin");
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        resourceHandler.reset(new ResourceHandler(program, &dictionary, "en_US"));
        QObject::connect(resourceHandler.get(), &ResourceHandler::sendResultHistoryEntries,
                         [this](const std::vector<std::string>& entries)
                         {
                             ++emitted;
                             keys = entries;
                         });
        // The order gives the indexes: configId 0 is "pthread-0: cpu (x2)" and 1 is "Portable:
        // gpu". A session writes these names to its configurations file.
        resourceHandler->onConfigsUpdated({config("pthread-0: cpu (x2)"), config("Portable: gpu")});
    }

    QString results() const { return resourceHandler->getResultsPath(); }

    // Sorted by name, which for names in the date format used is also the order of time. Hidden
    // folders are not listed.
    QStringList sessionFolders() const
    {
        return QDir(results()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Puts a session on disk without going through the handler, which notices it at the next
    // loadResultHistory().
    void writeSessionFile(const QString& session, const QString& name, const std::string& text)
    {
        QDir().mkpath(results() + "/" + session);
        QFile file(results() + "/" + session + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.c_str());
    }

    QTemporaryDir dir;
    Dictionary dictionary;
    // Declared after the dictionary and the temporary folder, so the handler is destroyed before
    // both.
    std::unique_ptr<ResourceHandler> resourceHandler;
    int emitted = 0;
    std::vector<std::string> keys;
};

TEST_F(ResultSessionTest, SessionOfTwoTestsIsWrittenWhenTheLastResultArrives)
{
    resourceHandler->startSession(2);
    EXPECT_TRUE(QFileInfo(results()).isDir());
    const std::string vesk = resultJson("cl_vesk", 1, "gpu");
    resourceHandler->storeTestResult("cl_vesk", vesk);
    // Results are held in memory until the announced number has arrived; the first of two leaves
    // no session folder and sends no history.
    EXPECT_TRUE(sessionFolders().isEmpty());
    EXPECT_EQ(emitted, 0);

    const std::string tollek = resultJson("cl_tollek", 1, "gpu", tfw::TestResult::OK, 2);
    resourceHandler->storeTestResult("cl_tollek", tollek);
    ASSERT_EQ(sessionFolders().size(), 1);
    const QString session = sessionFolders().first();
    EXPECT_TRUE(QDateTime::fromString(session, "yyyy-MM-dd_hh-mm-ss").isValid()) << session.toStdString();
    const QString folder = results() + "/" + session;
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{"cl_tollek.json", "cl_vesk.json", "configurations"}));
    // The text is stored exactly as it was handed over, not written anew from parsed results.
    EXPECT_EQ(readText(folder + "/cl_vesk.json").toStdString(), vesk);
    EXPECT_EQ(readText(folder + "/cl_tollek.json").toStdString(), tollek);
    EXPECT_EQ(readText(folder + "/configurations"), "pthread-0: cpu (x2)\nPortable: gpu\n");

    // The history is read back with the configuration in its key.
    const std::string key = session.toStdString() + "@@@Portable: gpu";
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(keys, std::vector<std::string>{key});
    const tfw::TestResultList entry = resourceHandler->getHistoryEntry(key);
    ASSERT_EQ(entry.size(), 2u);
    size_t records = 0;
    for (const std::vector<tfw::TestResult>& list : entry)
        for (const tfw::TestResult& result : list)
        {
            // Reading the history puts the configuration's name in place of the device name and
            // moves the original "gpu" to device_driver.
            EXPECT_EQ(result.compute_result.device_name, "Portable: gpu");
            EXPECT_EQ(result.compute_result.device_driver, "gpu");
            ++records;
        }
    // One record from cl_vesk and two from cl_tollek.
    EXPECT_EQ(records, 3u);
    EXPECT_EQ(resourceHandler->getHistoryConfigurations(key),
              (std::vector<std::string>{"pthread-0: cpu (x2)", "Portable: gpu"}));
    EXPECT_TRUE(resourceHandler->getHistoryEntry("unknown").empty());
}

TEST_F(ResultSessionTest, LaterResultOfTheSameTestReplacesTheEarlier)
{
    resourceHandler->startSession(2);
    resourceHandler->storeTestResult("cl_vesk", resultJson("cl_vesk", 0, "first"));
    // Counts as the second of the two expected results although it has the same id, so the session
    // is complete here with a single file.
    resourceHandler->storeTestResult("cl_vesk", resultJson("cl_vesk", 0, "second"));
    ASSERT_EQ(sessionFolders().size(), 1);
    const QString folder = results() + "/" + sessionFolders().first();
    EXPECT_EQ(QDir(folder).entryList({"*.json"}, QDir::Files), QStringList{"cl_vesk.json"});
    EXPECT_TRUE(readText(folder + "/cl_vesk.json").contains("second"));
}

TEST_F(ResultSessionTest, InvalidAndUnsafeResultsAreNotStoredButCounted)
{
    // All three calls count towards the three expected results, so the session is written although
    // two of them are turned away. A FAILED status is still a valid result and is stored.
    resourceHandler->startSession(3);
    resourceHandler->storeTestResult("cl_vesk", "not json");
    resourceHandler->storeTestResult("../escape", resultJson("x", 0, "x"));
    resourceHandler->storeTestResult("cl_tollek", resultJson("cl_tollek", 0, "cpu", tfw::TestResult::FAILED));
    ASSERT_EQ(sessionFolders().size(), 1);
    EXPECT_EQ(QDir(results() + "/" + sessionFolders().first()).entryList({"*.json"}, QDir::Files),
              QStringList{"cl_tollek.json"});
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/output/escape.json"));
}

TEST_F(ResultSessionTest, StoppedAndEmptySessionsWriteNothing)
{
    resourceHandler->startSession(1);
    resourceHandler->abortSession();
    // After the stop there is no session to count towards, so this result is dropped.
    resourceHandler->storeTestResult("cl_vesk", resultJson("cl_vesk", 0, "cpu"));
    EXPECT_TRUE(sessionFolders().isEmpty());

    // A session that expects nothing never becomes complete, and a result that arrives anyway is
    // not written.
    resourceHandler->startSession(0);
    resourceHandler->storeTestResult("cl_vesk", resultJson("cl_vesk", 0, "cpu"));
    EXPECT_TRUE(sessionFolders().isEmpty());
    EXPECT_EQ(emitted, 0);
}

// Told as every save that fails, with why; the run stays in the history until the next load.
TEST_F(ResultSessionTest, SessionFolderThatCannotBeCreatedIsForgotten)
{
    QString failure;
    QObject::connect(resourceHandler.get(), &ResourceHandler::sessionSaveFailed,
                     [&failure](const QString& file, const QString& reason)
                     { failure = file + ": " + reason; });
    // The results folder is created here, so it can be swapped for a plain file just after this
    // call and before the result that triggers the save.
    resourceHandler->startSession(1);
    // A file where the results folder would hold the session folder makes mkpath fail.
    QDir(results()).removeRecursively();
    QFile plain(results());
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    resourceHandler->storeTestResult("cl_vesk", resultJson("cl_vesk", 0, "cpu"));
    // The history is still sent, with the run under its usual key, although nothing reached the
    // disk.
    EXPECT_EQ(emitted, 1);
    ASSERT_EQ(keys.size(), 1u);
    // Creating a folder below a plain file fails with ENOTDIR, and the signal passes on the
    // system's own text for it.
    EXPECT_TRUE(failure.endsWith(": " + QString::fromLocal8Bit(std::strerror(ENOTDIR))))
        << failure.toStdString();
    // The part of the key before "@@@" is the session's folder name, so the message must name the
    // masked path of the folder that could not be made.
    EXPECT_TRUE(failure.startsWith(QtUI::HostFolders::maskHomePath(results()) + "/" +
                                   QString::fromStdString(keys[0]).section("@@@", 0, 0) + ": "))
        << failure.toStdString();
    resourceHandler->saveSession(); // the folder path was emptied
    EXPECT_EQ(emitted, 1);
    EXPECT_TRUE(QFileInfo(results()).isFile());
}

TEST_F(ResultSessionTest, HistoryKeysAndDeviceNames)
{
    writeSessionFile("2014-07-30_14-05-09", "cl_vesk.json", resultJson("cl_vesk", 0, "cpu"));
    writeSessionFile("2014-07-30_14-05-09", "configurations", "Config A\nConfig B\n");
    // configId 5 lies beyond the single line of this session's configurations file, so no name can
    // be found for it.
    writeSessionFile("2014-07-31_08-00-00", "cl_vesk.json", resultJson("cl_vesk", 5, "cpu"));
    writeSessionFile("2014-07-31_08-00-00", "configurations", "Config A\n");
    // This session has no configurations file at all, which must lead to the same plain key.
    writeSessionFile("2014-08-01_08-00-00", "cl_vesk.json", resultJson("cl_vesk", 0, "cpu"));
    resourceHandler->loadResultHistory();

    // Without a configuration name the key is the folder name alone, with no "@@@" after it.
    EXPECT_EQ(keys, (std::vector<std::string>{"2014-07-30_14-05-09@@@Config A", "2014-07-31_08-00-00",
                                              "2014-08-01_08-00-00"}));
    for (const char* key : {"2014-07-31_08-00-00", "2014-08-01_08-00-00"})
    {
        const tfw::TestResultList entry = resourceHandler->getHistoryEntry(key);
        ASSERT_EQ(entry.size(), 1u);
        // The device name is emptied rather than left as "cpu"; the original is still to be found
        // in device_driver.
        EXPECT_EQ(entry[0][0].compute_result.device_name, "");
        EXPECT_EQ(entry[0][0].compute_result.device_driver, "cpu");
    }
    // The file's lines are kept for the session even when none of them fits the result's configId.
    EXPECT_EQ(resourceHandler->getHistoryConfigurations("2014-07-31_08-00-00"),
              std::vector<std::string>{"Config A"});
    EXPECT_TRUE(resourceHandler->getHistoryConfigurations("2014-08-01_08-00-00").empty());
}

TEST_F(ResultSessionTest, HistorySkipsBadFilesAndEmptyListsAndKeepsEveryFolder)
{
    writeSessionFile("2014-01-01_00-00-00", "cl_vesk.json", resultJson("cl_vesk", 0, "cpu"));
    // The extension is matched without regard to case, so this broken file is read, fails to parse
    // and is set aside.
    writeSessionFile("2014-01-01_00-00-00", "cl_tollek.JSON", "{broken");
    writeSessionFile("2014-01-01_00-00-00", "configurations", "Config A\n");
    // A valid file with an empty list adds no history entry, and it is not set aside as damaged
    // either.
    writeSessionFile("2014-01-02_00-00-00", "cl_vesk.json", "{\"results\": []}");
    writeSessionFile("2014-01-03_00-00-00", "configurations", "Config A\n");
    QDir().mkpath(results() + "/2014-01-04_00-00-00");
    // Only the session a file was set aside from is named; its file is read no more.
    std::vector<QStringList> setAside;
    QObject::connect(resourceHandler.get(), &ResourceHandler::sessionsSetAside,
                     [&setAside](const QStringList& sessions) { setAside.push_back(sessions); });

    resourceHandler->loadResultHistory();
    EXPECT_EQ(setAside, std::vector<QStringList>{{"2014-01-01_00-00-00"}});
    // The second load meets no broken file any more, so the signal is not sent again and the count
    // stays at 1.
    resourceHandler->loadResultHistory();
    EXPECT_EQ(setAside.size(), 1u);
    EXPECT_EQ(keys, std::vector<std::string>{"2014-01-01_00-00-00@@@Config A"});
    // The good file of the damaged session still counts: its history entry holds one list.
    EXPECT_EQ(resourceHandler->getHistoryEntry(keys[0]).size(), 1u);
    // An empty session folder is the start's to sweep, not the read's.
    EXPECT_EQ(sessionFolders(), (QStringList{"2014-01-01_00-00-00", "2014-01-02_00-00-00",
                                             "2014-01-03_00-00-00", "2014-01-04_00-00-00"}));
}

// Sessions stand at the run's second and the next two: the run takes the first free second after
// them, and none of them changes.
TEST_F(ResultSessionTest, ASessionOfATakenSecondTakesTheNextFreeOne)
{
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    for (int later = 0; later < 3; ++later)
    {
        // The names are whole seconds: a run at 10:00:00 finds 10:00:00, 10:00:01 and 10:00:02
        // taken.
        taken << now.addSecs(later).toString("yyyy-MM-dd_hh-mm-ss");
        writeSessionFile(taken.last(), "cl_vesk.json", resultJson("cl_vesk", 0, "earlier"));
    }
    resourceHandler->startSession(1);
    resourceHandler->storeTestResult("cl_tollek", resultJson("cl_tollek", 1, "gpu"));

    QStringList added = sessionFolders();
    for (const QString& name : taken)
    {
        // Hidden files are listed too, so a leftover temporary file in an earlier session would
        // show up here.
        EXPECT_EQ(QDir(results() + "/" + name).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"cl_vesk.json"});
        added.removeOne(name);
    }
    ASSERT_EQ(added.size(), 1);
    // Names in this format run from year to second with fixed widths, so comparing them as text
    // compares the times.
    EXPECT_GT(added.first(), taken.last());
    EXPECT_TRUE(QDateTime::fromString(added.first(), "yyyy-MM-dd_hh-mm-ss").isValid());
    EXPECT_EQ(QDir(results() + "/" + added.first()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"cl_tollek.json", "configurations"}));
    // The three sessions that stood there before plus the new one.
    EXPECT_EQ(keys.size(), 4u);
}

// A file of the session that cannot be written (a full disk): the save is reported with the file in
// the session's folder and why, and nothing of it is left beside the sessions.
TEST_F(ResultSessionTest, ASessionThatCannotBeWrittenLeavesNothing)
{
    std::vector<std::pair<QString, QString>> failures;
    QObject::connect(resourceHandler.get(), &ResourceHandler::sessionSaveFailed,
                     [&failures](const QString& file, const QString& reason)
                     { failures.emplace_back(file, reason); });
    resourceHandler->startSession(2);
    resourceHandler->storeTestResult("cl_vesk", resultJson("cl_vesk", 1, "gpu"));
    tfw::TestResult large;
    large.test_id = "cl_zarvex";
    // 200000 characters go well beyond the limit of 64 * 1024 = 65536 bytes set below, while the
    // small cl_vesk result stays under it.
    large.error_string = std::string(200000, 'e');
    const std::string largeJson = tfw::writeTestResultList({large}, false);
    // The limit covers just the last storeTestResult call, which is the one that writes the whole
    // session.
    ASSERT_TRUE(guitest::withFileSizeLimit(64 * 1024, [&]
                                           { resourceHandler->storeTestResult("cl_zarvex", largeJson); }));

    // The file written before the one that failed goes with the session's folder.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].first.startsWith(QtUI::HostFolders::maskHomePath(results()) + "/") &&
                failures[0].first.endsWith("/cl_zarvex.json"))
        << failures[0].first.toStdString();
    // Writing past the file size limit fails with EFBIG, and that is the reason passed on.
    EXPECT_EQ(failures[0].second, std::strerror(EFBIG));
    // Hidden entries are included, so a partly written folder under a name starting with a dot
    // would be noticed too.
    EXPECT_TRUE(QDir(results()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(keys.size(), 1u) << "the run stays in the history shown";
}

TEST_F(ResultSessionTest, ClearResultsEmitsAnEmptyHistory)
{
    writeSessionFile("2014-01-01_00-00-00", "cl_vesk.json", resultJson("cl_vesk", 0, "cpu"));
    resourceHandler->loadResultHistory();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(resourceHandler->clearResults(true));
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(QFileInfo::exists(results()));
    // The results folder is already gone by now; clearing again is still a success.
    EXPECT_TRUE(resourceHandler->clearResults(false));
    // A new session makes the results folder again after it has been cleared away.
    resourceHandler->startSession(1);
    EXPECT_TRUE(QFileInfo(results()).isDir());
}

TEST_F(ResultSessionTest, ConfigurationsFileLines)
{
    const QString path = dir.path() + "/configurations";
    struct Case
    {
        QByteArray text;
        std::vector<std::string> lines;
    };
    // A line break ends a line and does not open another: "a\n" is one line, "\n" is one empty
    // line and an empty file has none. Empty lines in between are kept, as dropping one would
    // shift the indexes that configId refers to, and "\r\n" leaves no '\r' in the name.
    const Case cases[] = {
        {"", {}}, {"\n", {""}}, {"a\n", {"a"}}, {"a\n\nb", {"a", "", "b"}}, {"a\r\nb\r\n", {"a", "b"}},
    };
    for (const Case& c : cases)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        EXPECT_EQ(resourceHandler->readConfigurationsFile(path), c.lines) << c.text.toStdString();
    }
    // A missing file reads like an empty one, with no lines.
    EXPECT_TRUE(resourceHandler->readConfigurationsFile(dir.path() + "/missing").empty());

    // With no configurations the file is still written and the call succeeds, leaving an empty
    // file.
    resourceHandler->onConfigsUpdated({});
    ASSERT_TRUE(resourceHandler->writeConfigurationsFile(path));
    EXPECT_EQ(readText(path), "");
    // Missing parent folders are not created here; the call reports the failure through its return
    // value.
    EXPECT_FALSE(resourceHandler->writeConfigurationsFile(dir.path() + "/no/such/folder/configurations"));
}

} // namespace
