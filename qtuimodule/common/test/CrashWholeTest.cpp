#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/ResultSessions.h"
#include "qtuimodule/common/test/UserFilesSupport.h"
#include "zu/FolderEntries.h"
#include "zu/testing/FailingFlush.h"
#include "zu/testing/KilledAtStep.h"
#include "zu/testing/NoTracing.h"
#include "zu/testing/PowerCut.h"
#include "zu/testing/Processes.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

using QtUI::ResultSessions;

namespace
{

const QString kDateFormat = "yyyy-MM-dd_hh-mm-ss";
const std::vector<std::string> kTests = {"cl_tollek", "cl_vesk", "cl_zarvex"};
const std::vector<std::string> kConfigurations = {"pthread-0: cpu (x2)", "Portable: gpu"};
const QString kEarlier = "2014-01-01_00-00-00";

// Every name below a folder, folders too ("mine/"), sorted.
QStringList entriesBelow(const QString& folder)
{
    QStringList names;
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
    {
        if (!entry.isDir() || entry.isSymLink())
        {
            names << entry.fileName();
            continue;
        }
        names << entry.fileName() + "/";
        for (const QString& below : entriesBelow(entry.filePath()))
            names << entry.fileName() + "/" + below;
    }
    names.sort();
    return names;
}

// A results folder holding an earlier session, and a file and a folder of the user's beside it.
class CrashWhole : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        plant(kEarlier + "/cl_vesk.json",
              QByteArray::fromStdString(userfiles::resultListJson("cl_vesk", "cpu")));
        plant(kEarlier + "/configurations", "Config A\nConfig B\n");
        plant("notes.txt", "the user's");
        ASSERT_TRUE(QDir().mkpath(results() + "/mine"));
    }

    QString results() const { return dir.path() + "/results"; }
    void plant(const QString& name, const QByteArray& bytes) const
    {
        userfiles::writeBytes(results() + "/" + name, bytes);
    }

    std::unique_ptr<ResultSessions> sessions()
    {
        return std::make_unique<ResultSessions>(
            results(), kDateFormat, [this](const std::vector<std::string>& loaded) { keys = loaded; },
            [this](const QString& file, const QString& reason) { failure = file + ": " + reason; },
            [this](const QStringList& sessions) { setAside << sessions; });
    }

    // A run of the tests, then the last result arriving: the session is saved.
    void runTests()
    {
        writer = sessions();
        writer->setConfigurations(kConfigurations);
        writer->start(static_cast<int>(kTests.size()));
        for (std::size_t test = 0; test + 1 < kTests.size(); ++test)
            writer->store(kTests[test], userfiles::resultListJson(kTests[test], "gpu"));
    }
    void storeLastResult() { writer->store(kTests.back(), userfiles::resultListJson(kTests.back(), "gpu")); }

    QTemporaryDir dir;
    std::vector<std::string> keys;
    std::unique_ptr<ResultSessions> writer;
    QString failure;
    QStringList setAside;
};

// The save killed before each of its steps on the disk, one run per step until one finishes: the
// history read after it holds the run's session whole or not at all, and the start's sweep leaves
// nothing of the save's own naming and everything of the user's.
TEST_F(CrashWhole, ASaveKilledAtEachStepLeavesTheSessionWholeOrAbsent)
{
    const QStringList before = entriesBelow(results());
    int absent = 0;
    int whole = 0;
    int swept = 0;
    for (int step = 1;; ++step)
    {
        ASSERT_LT(step, 200) << "the save never finished";
        const zutest::TracedRun run = zutest::runKilledAtStep(
            step, [this] { runTests(); }, [this] { storeLastResult(); });
        ZUTEST_SKIP_WHERE_TRACING_IS_REFUSED(run);
        ASSERT_NE(run.end, zutest::TracedRun::FAILED) << "step " << step << ": " << run.why;

        const std::unique_ptr<ResultSessions> loaded = sessions();
        loaded->loadHistory();
        std::vector<std::string> newKeys;
        for (const std::string& key : keys)
            if (key.rfind(kEarlier.toStdString(), 0) != 0)
                newKeys.push_back(key);
        ASSERT_LE(newKeys.size(), 1u) << "step " << step;
        if (newKeys.empty())
            ++absent;
        for (const std::string& key : newKeys)
        {
            ++whole;
            EXPECT_EQ(loaded->historyEntry(key).size(), kTests.size()) << "step " << step << ": " << key;
            EXPECT_EQ(loaded->historyConfigurations(key), kConfigurations) << "step " << step << ": " << key;
        }
        EXPECT_EQ(loaded->historyEntry(kEarlier.toStdString() + "@@@Config A").size(), 1u) << "step " << step;

        const QStringList left = entriesBelow(results());
        loaded->removeLeftovers();
        const QStringList after = entriesBelow(results());
        if (after != left)
            ++swept;
        QStringList added;
        for (const QString& name : after)
            if (!before.contains(name))
                added << name;
        QStringList expected;
        if (!newKeys.empty())
        {
            const QString session = QString::fromStdString(newKeys.front()).section("@@@", 0, 0);
            expected << session + "/";
            for (const std::string& test : kTests)
                expected << session + "/" + QString::fromStdString(test) + ".json";
            expected << session + "/configurations";
            expected.sort();
        }
        EXPECT_EQ(added.join(" ").toStdString(), expected.join(" ").toStdString()) << "step " << step;
        EXPECT_EQ(userfiles::bytesOf(results() + "/notes.txt"), "the user's");
        EXPECT_TRUE(QFileInfo(results() + "/mine").isDir());

        if (run.end == zutest::TracedRun::FINISHED)
            break;
        for (const QString& name : added)
            QDir(results() + "/" + name).removeRecursively();
    }
    EXPECT_GT(absent, 0);
    EXPECT_GT(whole, 1) << "killed after the session was in place, and the save that finished";
    EXPECT_GT(swept, 0) << "a killed save left something to sweep";
}

// The start removes what saves left whose writer ended before they finished: their folders of the
// writes' own naming through their free lock file beside them, a lock file a save killed after
// its rename left alone, their files; it names each in the log. A running save's folder, the
// user's files and folders named like a save's (without the lock file, of another name, with an
// id no process can have, named like a session, empty or not) stay; reading the history before
// changes nothing.
TEST_F(CrashWhole, TheStartSweepsOnlyLeftoversOfUnfinishedSaves)
{
    const QString gone = QString::number(zutest::endedProcess());
    const QString lock = zu::workingLockEnd;
    const struct
    {
        QString name;
        bool removed;
    } cases[] = {
        {".2014-01-02_00-00-00." + gone + ".1.part/cl_vesk.json", true},
        {".2014-01-02_00-00-00." + gone + ".1.part" + lock, true},
        {".2014-01-02_00-00-00." + gone + ".2.part/.cl_vesk.json." + gone + ".1.part", true},
        {".2014-01-02_00-00-00." + gone + ".2.part" + lock, true},
        {"." + kEarlier + "." + gone + ".3.part" + lock, true},
        {kEarlier + "/.cl_vesk.json." + gone + ".2.part", true},
        {".2014-01-07_00-00-00." + gone + ".1.part/cl_vesk.json", false},
        {".mine." + gone + ".1.part/notes.txt", false},
        {".mine." + gone + ".1.part" + lock, false},
        {".notes.txt." + gone + ".3.part", false},
        {".notes.20261217.1.part", false},
        {".notes.txt." + gone + ".part", false},
        {".hidden/.cl_vesk.json." + gone + ".1.part", false},
        {"mine/.cl_vesk.json." + gone + ".1.part", false},
        {"2014-01-05_00-00-00.broken", false},
        {"2014-01-06_00-00-00/notes.txt." + gone + ".1.part", false},
        // A file named like a save's folder: saves write folders here.
        {".2014-01-08_00-00-00." + gone + ".1.part", false},
    };
    for (const auto& c : cases)
        plant(c.name, c.name.endsWith(lock) ? QByteArray() : QByteArray("planted"));
    ASSERT_TRUE(QDir().mkpath(results() + "/2014-01-03_00-00-00"));
    QtUI::FolderWrite running(QtUI::HostFolder(results()), "2014-01-04_00-00-00");
    ASSERT_TRUE(running);
    ASSERT_TRUE(QtUI::writeFile(running.folder(), "cl_vesk.json", "running"));
    const QStringList planted = entriesBelow(results());

    const std::unique_ptr<ResultSessions> started = sessions();
    started->loadHistory();
    EXPECT_EQ(entriesBelow(results()).join(" ").toStdString(), planted.join(" ").toStdString())
        << "a read never writes";
    testing::internal::CaptureStdout();
    started->removeLeftovers();
    const QString logged = QString::fromStdString(testing::internal::GetCapturedStdout());
    for (const auto& c : cases)
        EXPECT_EQ(!QFileInfo::exists(results() + "/" + c.name), c.removed) << c.name.toStdString();
    const QStringList after = entriesBelow(results());
    for (const QString& folder :
         {".2014-01-02_00-00-00." + gone + ".1.part/", ".2014-01-02_00-00-00." + gone + ".2.part/"})
    {
        EXPECT_FALSE(after.contains(folder)) << folder.toStdString();
        EXPECT_TRUE(logged.contains("Removed " +
                                    QtUI::HostFolders::maskHomePath(results() + "/" + folder.chopped(1)) +
                                    ": left by a save whose writer has ended"))
            << logged.toStdString();
    }
    EXPECT_TRUE(logged.contains(
        "Removed " +
        QtUI::HostFolders::maskHomePath(results() + "/." + kEarlier + "." + gone + ".3.part" + lock) + ": "));
    for (const QString& kept :
         {kEarlier + "/cl_vesk.json", kEarlier + "/configurations", QString("notes.txt"), QString("mine/"),
          QString(".hidden/"), QString("2014-01-03_00-00-00/")})
        EXPECT_TRUE(after.contains(kept)) << kept.toStdString();
    EXPECT_TRUE(QFileInfo::exists(running.folder().path() + "/cl_vesk.json")) << "a running save's";
    EXPECT_EQ(running.commit("2014-01-04_00-00-00"), QtUI::FolderWrite::COMMITTED);
}

// A save whose results folder's flush fails after the session took its name (EIO from a failing
// disk, in a process of the case's own) is saved and in place: the history shows it, nothing is told
// failed, and the log says it is saved but may not survive a power cut, never that it was not made.
TEST_F(CrashWhole, ASessionInPlaceWhoseNameCannotBeFlushedIsToldSaved)
{
    runTests();
    // What the save's process logs, which shares this one's output.
    testing::internal::CaptureStdout();
    // The save opens the results folder before any other of its files: the lowest free descriptor.
    const int next = dup(STDIN_FILENO);
    close(next);
    const zutest::FlushRun ran = zutest::withFailingFlush(
        next,
        [&]
        {
            const int free = dup(STDIN_FILENO);
            close(free);
            if (free != next)
                return std::string("skip: the save's descriptor is not the one the flush fails for");
            storeLastResult();
            return "failure: " + failure.toStdString();
        });
    const zutest::FlushRun run{ran.unavailable, ran.failed,
                               testing::internal::GetCapturedStdout() + ran.said};
    if (!run.unavailable.empty())
        GTEST_SKIP() << run.unavailable;
    ASSERT_EQ(run.failed, "") << run.said;
    if (ran.said.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << ran.said;
    EXPECT_NE(run.said.find("[ResourceHandler]: Saved session "), std::string::npos) << run.said;
    EXPECT_NE(run.said.find("(Input/output error; it is in place but may not survive a power cut)"),
              std::string::npos)
        << run.said;
    EXPECT_EQ(run.said.find("Cannot"), std::string::npos) << run.said;
    EXPECT_EQ(run.said.substr(run.said.rfind("failure: ")), "failure: ") << "nothing told failed";
    const std::unique_ptr<ResultSessions> loaded = sessions();
    loaded->loadHistory();
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(),
                            [](const std::string& key) { return key.rfind(kEarlier.toStdString(), 0) != 0; }),
              1)
        << "the session in the history";
}

// The same results folder, its states after a power cut in the middle of a save read back as the
// history the start reads: the sessions as before, or beside them the run's session whole with its
// configurations; nothing set aside.
class PowerCut : public CrashWhole
{
protected:
    // A run of the tests to its last result, which saves the session; true when the save reported
    // success (the history read again with the session, no failure heard).
    bool run()
    {
        runTests();
        storeLastResult();
        return failure.isEmpty() && keys.size() > before.size();
    }

    zutest::FileCallRecording recordRun()
    {
        keys.clear();
        sessions()->loadHistory();
        before = keys;
        return zutest::recordFileCalls(dir.path().toStdString(), {}, [this] { return run(); });
    }

    zutest::ReadBack readHistory(std::string& seen)
    {
        setAside.clear();
        keys.clear();
        const std::unique_ptr<ResultSessions> loaded = sessions();
        loaded->loadHistory();
        std::vector<std::string> added;
        for (const std::string& key : keys)
        {
            seen += key + " (" + std::to_string(loaded->historyEntry(key).size()) + " results) ";
            if (std::find(before.begin(), before.end(), key) == before.end())
                added.push_back(key);
        }
        if (!setAside.isEmpty())
        {
            seen += "set aside: " + setAside.join(" ").toStdString();
            return zutest::ReadBack::NEITHER;
        }
        if (keys == before)
            return zutest::ReadBack::OLD;
        const bool whole = added.size() == 1 && keys.size() == before.size() + 1 &&
                           loaded->historyEntry(added.front()).size() == kTests.size() &&
                           loaded->historyConfigurations(added.front()) == kConfigurations;
        return whole ? zutest::ReadBack::NEW : zutest::ReadBack::NEITHER;
    }

    void expectOldOrNew(const zutest::FileCallRecording& recording)
    {
        ASSERT_TRUE(recording.succeeded()) << recording.run.why;
        const zutest::PowerCutReport report =
            zutest::checkPowerCuts(recording, [this](std::string& seen) { return readHistory(seen); });
        EXPECT_EQ(report.faults, "");
        EXPECT_GT(report.readOld, 0u);
        EXPECT_GT(report.readNew, 0u);
    }

    std::vector<std::string> before;
};

// A power cut at any point of a save beside an earlier session leaves the history as it was or with
// the run's session whole, never half a session or a broken file; once the save has reported
// success, with the session.
TEST_F(PowerCut, ASaveBesideAnEarlierSessionReadsAsTheOldHistoryOrTheNew)
{
    const zutest::FileCallRecording recording = recordRun();
    ZUTEST_SKIP_WHERE_TRACING_IS_REFUSED(recording.run);
    expectOldOrNew(recording);
}

// The save that makes the results folder (the first, or the first after the history was cleared)
// keeps the folder with the session: the output folder is flushed after the results folder is
// made, or a save reported done is gone after a power cut.
TEST_F(PowerCut, TheFirstSaveKeepsTheResultsFolderItMade)
{
    const struct
    {
        const char* name;
        std::function<bool()> removeResults;
    } cases[] = {
        {"no results folder yet", [this] { return QDir(results()).removeRecursively(); }},
        {"the history cleared", [this] { return sessions()->clear(false); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(c.removeResults());
        ASSERT_FALSE(QFileInfo::exists(results()));
        const zutest::FileCallRecording recording = recordRun();
        ZUTEST_SKIP_WHERE_TRACING_IS_REFUSED(recording.run);
        expectOldOrNew(recording);
    }
}

// Where tracing is refused, the cases that kill or record a traced save each skip with a line
// saying so.
TEST(TracingRefused, TheCasesThatTraceSkipSayingWhy)
{
    zutest::expectSkippedWhereTracingIsRefused(
        "CrashWhole.ASaveKilledAtEachStepLeavesTheSessionWholeOrAbsent:"
        "PowerCut*.*");
}

} // namespace
