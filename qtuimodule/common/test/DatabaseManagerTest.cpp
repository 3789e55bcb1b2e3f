#include "qtuimodule/common/compare/DatabaseManager.h"

#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/UserFiles.h"
#include "qtuimodule/common/test/UserFilesSupport.h"
#include "qtuimodule/common/test/gui/GuiTest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

using QtUI::DatabaseManager;

namespace
{

const QString kCompareSqlite = QStringLiteral(CORVANE_BUNDLE_DIR "/compare/compare.sqlite");
const QString kCompareXml = QStringLiteral(CORVANE_COMPARE_XML);

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QByteArray digest(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5)
                                          : QByteArray();
}

enum class Outcome
{
    Initialized,
    Failed,
    TimedOut
};

// Starts a load and waits for the manager's answer, which arrives queued.
template <typename Start> Outcome load(Start start)
{
    DatabaseManager* manager = DatabaseManager::instance();
    QSignalSpy initialized(manager, &DatabaseManager::databaseInitialized);
    QSignalSpy failed(manager, &DatabaseManager::databaseInitFailed);
    start(manager);
    if (!guitest::waitUntil([&] { return initialized.count() + failed.count() > 0; }))
        return Outcome::TimedOut;
    QCoreApplication::processEvents(); // let the finished loader go
    return initialized.count() == 1 && failed.isEmpty() ? Outcome::Initialized : Outcome::Failed;
}

Outcome loadSqlite(const QString& path)
{
    return load([&](DatabaseManager* manager) { manager->initFromSqlite(path); });
}

Outcome loadXml(const QString& xml)
{
    return load([&](DatabaseManager* manager) { manager->initFromXml(xml); });
}

QString describe(const QList<QSqlRecord>& records)
{
    QStringList rows;
    for (const QSqlRecord& record : records)
    {
        QStringList fields;
        for (int i = 0; i < record.count(); ++i)
            fields << record.fieldName(i) + QLatin1Char('=') +
                          DatabaseManager::sqlRawValue(record.value(i).toString());
        rows << fields.join(QLatin1Char(','));
    }
    return rows.join(QLatin1Char('\n'));
}

// Every answer the compare page can ask for, over the tests and devices of the
// tool's seed, as one text.
QString everyAnswer()
{
    DatabaseManager* manager = DatabaseManager::instance();
    QStringList answers;
    const QStringList tests{"cl_peskar", "cl_driftel", "cl_zarvex", "cl_morlund",
                            "cl_tollek", "cl_vesk",    "cl_none"};
    for (const QString& test : tests)
    {
        for (int subresult : {-1, 0, 1})
        {
            answers << manager->getKeyByTestId(test, subresult) << manager->getMetric(test, subresult);
            for (const char* filter : {"", "50%", "o'h", "_", "k50", "%"})
                answers << describe(manager->getResultsByTest(test, subresult, QString::fromUtf8(filter)));
        }
    }
    QSqlQuery devices = manager->query(manager->statement(QStringLiteral("all_devices")));
    while (devices.next())
    {
        const QString name = devices.value(QStringLiteral("name")).toString();
        answers << name << manager->getKeyByDeviceName(name) << describe(manager->getResultsByDevice(name));
    }
    answers << describe(manager->getResultsByDevice(QStringLiteral("Nobody")));
    return answers.join(QLatin1Char('\n'));
}

} // namespace

// Every XML build writes the one file of the output folder, which the test
// programs share; the XML cases therefore stay in this one test.
TEST(DatabaseManagerTest, SqliteFileAndXmlExportAnswerAlike)
{
    ASSERT_TRUE(QFile::exists(kCompareSqlite));
    ASSERT_FALSE(readAll(kCompareXml).isEmpty());
    const QByteArray before = digest(kCompareSqlite);

    ASSERT_EQ(loadSqlite(kCompareSqlite), Outcome::Initialized);
    DatabaseManager* manager = DatabaseManager::instance();
    EXPECT_TRUE(manager->isLoaded());
    EXPECT_EQ(manager->currentMode(), DatabaseManager::FromSqlite);
    const QString fromSqlite = everyAnswer();
    // The downloaded file is only read.
    EXPECT_EQ(digest(kCompareSqlite), before);

    ASSERT_EQ(loadXml(readAll(kCompareXml)), Outcome::Initialized);
    EXPECT_EQ(manager->currentMode(), DatabaseManager::FromXml);
    EXPECT_EQ(manager->databaseFilePath(), QtUI::ResourceHandler::instance()->getOutputPath() + "/.sqldb");
    EXPECT_TRUE(QFile::exists(manager->databaseFilePath()));
    EXPECT_EQ(everyAnswer(), fromSqlite);

    // Spot checks against the seed, so that two equally empty answers cannot pass.
    const QList<QSqlRecord> mining = manager->getResultsByTest(QStringLiteral("cl_tollek"), 0, QString());
    ASSERT_GE(mining.size(), 10);
    EXPECT_EQ(mining.first().value(QStringLiteral("name")).toString(),
              QStringLiteral("Hadrel H12 Accelerator"));
    EXPECT_EQ(mining.first().value(QStringLiteral("metric")).toString(), QStringLiteral("mhash/sec"));
    for (int i = 1; i < mining.size(); ++i)
        EXPECT_GE(mining[i - 1].value(QStringLiteral("score")).toDouble(),
                  mining[i].value(QStringLiteral("score")).toDouble());
    EXPECT_EQ(manager->getMetric(QStringLiteral("cl_driftel"), 0), QStringLiteral("mpixel/sec"));
    EXPECT_EQ(manager->getResultsByDevice(QStringLiteral("O'Harrow Vela 2")).size(), 6);
    EXPECT_EQ(manager->getResultsByTest(QStringLiteral("cl_peskar"), 0, QStringLiteral("o'harrow")).size(),
              1);

    // Only the GUI thread's connection stays; every loader removed its own.
    EXPECT_EQ(QSqlDatabase::connectionNames(), QStringList{QCoreApplication::applicationName()});

    const QString text = manager->connectionErrorText();
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Connection:") + QCoreApplication::applicationName() + "\n Path: "));
    EXPECT_TRUE(text.endsWith(QStringLiteral("/.sqldb\n'sqldriver' plugin is missing?")));
    if (manager->databaseFilePath().startsWith(QDir::homePath()))
    {
        EXPECT_FALSE(text.contains(QDir::homePath())) << text.toStdString();
    }

    for (const QString& xml :
         {QStringLiteral("<compare><lists>"), QStringLiteral("not xml at all"), QString()})
        EXPECT_EQ(loadXml(xml), Outcome::Failed) << xml.toStdString();
    // A failed start leaves what was loaded before answering.
    EXPECT_TRUE(manager->isLoaded());
}

// A compare file last written in WAL mode (its pages checkpointed, no -wal beside it) loads and
// answers as the same file in rollback-journal mode.
TEST(DatabaseManagerTest, AFileLastWrittenInWalModeLoads)
{
    ASSERT_EQ(loadSqlite(kCompareSqlite), Outcome::Initialized);
    const QString expected = everyAnswer();

    QTemporaryDir dir;
    const QString wal = dir.filePath("compare.sqlite");
    ASSERT_TRUE(QFile::copy(kCompareSqlite, wal));
    ASSERT_TRUE(QFile::setPermissions(wal, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wal"));
        db.setDatabaseName(wal);
        ASSERT_TRUE(db.open());
        QSqlQuery mode(db);
        ASSERT_TRUE(mode.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && mode.next());
        ASSERT_EQ(mode.value(0).toString(), QStringLiteral("wal"));
        mode.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wal"));
    ASSERT_FALSE(QFile::exists(wal + "-wal"));
    QFile header(wal);
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    ASSERT_EQ(header.read(20).mid(18), QByteArray("\x02\x02", 2));
    header.close();

    ASSERT_EQ(loadSqlite(wal), Outcome::Initialized);
    EXPECT_EQ(everyAnswer(), expected);
}

TEST(DatabaseManagerTest, UnknownDeviceOrTestGivesEmptyAnswers)
{
    ASSERT_EQ(loadSqlite(kCompareSqlite), Outcome::Initialized);
    DatabaseManager* manager = DatabaseManager::instance();
    const QString null = QStringLiteral("NULL");
    EXPECT_EQ(manager->getKeyByDeviceName(QStringLiteral("Nobody")), null);
    EXPECT_TRUE(manager->getResultsByDevice(QStringLiteral("Nobody")).isEmpty());
    EXPECT_EQ(manager->getKeyByTestId(QStringLiteral("cl_none"), 0), null);
    EXPECT_EQ(manager->getKeyByTestId(QStringLiteral("cl_tollek"), -1), null);
    EXPECT_EQ(manager->getMetric(QStringLiteral("cl_tollek"), -1), null);
    EXPECT_EQ(manager->getMetricByTestKey(null), null);
    EXPECT_TRUE(manager->getResultsByTest(QStringLiteral("cl_none"), 0, QString()).isEmpty());
    EXPECT_FALSE(manager->execute(QStringLiteral("INSERT INTO device (name) VALUES ('x')")))
        << "the GUI connection only reads";
    EXPECT_EQ(QSqlDatabase::connectionNames(), QStringList{QCoreApplication::applicationName()});
}

TEST(DatabaseManagerTest, MissingOrCorruptFileFails)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString corrupt = folder.filePath(QStringLiteral("corrupt.sqlite"));
    QFile file(corrupt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("SQLite format 3 but not really, just some bytes of a broken download");
    file.close();
    const QString empty = folder.filePath(QStringLiteral("empty.sqlite"));
    ASSERT_TRUE(QFile(empty).open(QIODevice::WriteOnly));
    const QString missing = folder.filePath(QStringLiteral("missing.sqlite"));

    for (const QString& path : {missing, corrupt, empty, QString()})
        EXPECT_EQ(loadSqlite(path), Outcome::Failed) << path.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(DatabaseManagerTest, LaterInitReplacesAnEarlierOne)
{
    DatabaseManager* manager = DatabaseManager::instance();
    QSignalSpy initialized(manager, &DatabaseManager::databaseInitialized);
    QSignalSpy failed(manager, &DatabaseManager::databaseInitFailed);
    manager->initFromSqlite(QStringLiteral("/nonexistent/compare.sqlite"));
    manager->initFromSqlite(kCompareSqlite);
    ASSERT_TRUE(guitest::waitUntil([&] { return !initialized.isEmpty(); }));
    // Each loader reports before it ends and is deleted after: with none left, the replaced one's
    // report has been delivered too.
    ASSERT_TRUE(guitest::waitUntil([&] { return manager->findChildren<QThread*>().isEmpty(); }))
        << "both loaders ended and gone";
    // The replaced loader's failure does not reach the start-up sequence.
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_EQ(manager->databaseFilePath(), kCompareSqlite);
}

namespace
{

// A compare file that the start chose, after its check, and that changed before the loader read it.
struct ChangedCompareFile
{
    const char* kind;
    std::function<void(const QString& path, const QString& outside)> make;
    // Why the loader's read refused it, as its line gives it after the file's name.
    const char* reason;
};

void PrintTo(const ChangedCompareFile& changed, std::ostream* out)
{
    *out << changed.kind;
}

class FileLayerCompareDatabase : public ::testing::TestWithParam<ChangedCompareFile>
{
};

// The loader reads the file once, through the check, and queries the bytes it read: a file that
// is no longer one that passes fails at once, never waiting on a FIFO nor following a link out,
// and its line names the file and why it was refused.
TEST_P(FileLayerCompareDatabase, AChosenFileThatChangedFailsAtOnce)
{
    // A handler of its own, whose synchronised folder lies beside its program.
    QTemporaryDir dir;
    const QString program = dir.filePath("bin/corvane_client");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).absolutePath()));
    QtUI::Dictionary dictionary;
    const QtUI::ResourceHandler handler(program, &dictionary, "en_US");
    const QString compare = handler.getSynchronizedPath() + "/compare";
    ASSERT_TRUE(QDir().mkpath(compare));
    ASSERT_TRUE(QFile::copy(kCompareSqlite, compare + "/compare.sqlite"));
    const QString chosen = handler.findCompareSqliteFile();
    ASSERT_EQ(chosen, compare + "/compare.sqlite");
    const QString outside = dir.filePath("compare.sqlite");
    ASSERT_TRUE(QFile::copy(kCompareSqlite, outside));

    ASSERT_TRUE(QFile::remove(chosen));
    GetParam().make(chosen, outside);
    guitest::FifoWatchdog watchdog(chosen);
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadSqlite(chosen), Outcome::Failed);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(watchdog.endedInTime()) << "the loader waited on a FIFO";
    const std::string refused = "[DatabaseManager] Cannot read " +
                                QtUI::HostFolders::maskHomePath(chosen).toStdString() + ": " +
                                GetParam().reason + "\n";
    EXPECT_NE(errors.find(refused), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    FileLayer, FileLayerCompareDatabase,
    ::testing::Values(
        ChangedCompareFile{"Fifo", [](const QString& path, const QString&) { userfiles::makeFifo(path); },
                           "not a regular file"},
        ChangedCompareFile{"LinkOutOfItsFolder",
                           [](const QString& path, const QString& outside)
                           { ASSERT_TRUE(QFile::link(outside, path)); },
                           "a link leads outside the data folder"},
        ChangedCompareFile{"PastTheBound",
                           [](const QString& path, const QString&)
                           { userfiles::makeSparse(path, QtUI::FileBounds::compareDatabase + 1); },
                           "larger than 268435456 bytes"}),
    [](const ::testing::TestParamInfo<ChangedCompareFile>& info) { return std::string(info.param.kind); });

} // namespace
