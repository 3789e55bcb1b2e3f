#include "qtuimodule/common/start/SyncManager.h"

#include "platform/server/testing/DrippingServer.h"
#include "platform/server/testing/ServerProcess.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/test/gui/GuiTest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace
{

using corvane::testing::DrippingServer;
using corvane::testing::ServerProcess;
using corvane::testing::ServerSetup;
using QtUI::SyncManager;

// A step against the server on a loaded machine, and a wait that only a fault makes long: the
// watchdog's time, never a bound.
constexpr int stepWaitMs = guitest::watchdogMs;

// Every signal of the manager in the order it arrived, progress collapsed to one entry.
class SyncLog
{
public:
    explicit SyncLog(SyncManager& manager)
    {
        QObject::connect(&manager, &SyncManager::syncInitialized, [this] { add("initialized"); });
        QObject::connect(&manager, &SyncManager::syncInitFailed, [this] { add("initFailed"); });
        QObject::connect(&manager, &SyncManager::checkFinished,
                         [this](qint64 bytes) { add("checked"), needed = bytes; });
        QObject::connect(&manager, &SyncManager::sendProgress,
                         [this](double fraction, qint64 total, qint64 written)
                         {
                             if (events.isEmpty() || events.last() != QLatin1String("progress"))
                                 add("progress");
                             lastFraction = fraction;
                             progressTotal = total;
                             progressWritten = written;
                         });
        QObject::connect(&manager, &SyncManager::syncFinished, [this] { add("finished"); });
        QObject::connect(&manager, &SyncManager::syncError,
                         [this](const QString& message) { add("error " + message.toStdString()); });
    }

    bool waitFor(const char* event)
    {
        return QTest::qWaitFor([&] { return events.contains(QLatin1String(event)); }, stepWaitMs);
    }
    bool waitForPrefix(const char* prefix)
    {
        return QTest::qWaitFor(
            [&]
            {
                for (const QString& event : events)
                    if (event.startsWith(QLatin1String(prefix)))
                        return true;
                return false;
            },
            stepWaitMs);
    }

    QStringList events;
    qint64 needed = -1;
    double lastFraction = -1.0;
    qint64 progressTotal = -1;
    qint64 progressWritten = -1;

private:
    void add(const std::string& event) { events << QString::fromStdString(event); }
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray noise(int size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random());
    return bytes;
}

// A manager of its own against a server over a small bundle made here.
class SyncManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeFile(bundle() + "/config/settings.json", "{\"a\": 1}\n");
        writeFile(bundle() + "/localization/en.xml", QByteArray("<strings/>\n").repeated(200));
        writeFile(bundle() + "/data/cvx/noise.bin", noise(300000, 3));
        ServerSetup setup;
        setup.bundle = bundle().toStdString();
        server = std::make_unique<ServerProcess>(scratch.path().toStdString(), setup);
        resourceHandler = QtUI::ResourceHandler::instance();
        manager = std::make_unique<SyncManager>(resourceHandler);
        log = std::make_unique<SyncLog>(*manager);
    }

    void TearDown() override
    {
        if (stopped)
            server->resume();
        manager.reset();
    }

    QString bundle() const { return scratch.filePath(QStringLiteral("bundle")); }
    QString local() const { return scratch.filePath(QStringLiteral("local")); }
    QString syncUrl() const { return QString::fromStdString(server->syncUrl()); }

    // Holds the server still, so a download waits for it while the progress timer runs. The
    // signal takes effect when the server's threads next run: on a busy machine they could still
    // answer a request sent right after it, so this returns once the server has stopped.
    void pauseServer()
    {
        ASSERT_TRUE(server->pause()) << "the server ended";
        stopped = true;
    }
    void resumeServer()
    {
        server->resume();
        stopped = false;
    }

    void initializeAndCheck()
    {
        manager->initialize(syncUrl(), local());
        ASSERT_TRUE(log->waitFor("initialized")) << log->events.join(' ').toStdString();
        manager->startCheck();
        ASSERT_TRUE(log->waitFor("checked"));
    }

    QTemporaryDir scratch;
    std::unique_ptr<ServerProcess> server;
    QtUI::ResourceHandler* resourceHandler = nullptr;
    std::unique_ptr<SyncManager> manager;
    std::unique_ptr<SyncLog> log;
    bool stopped = false;
};

TEST_F(SyncManagerTest, InitialiseCheckAndSyncReportInOrderAndRecordTheVersion)
{
    ASSERT_TRUE(resourceHandler->setLastSynced(QString()));
    initializeAndCheck();
    EXPECT_GT(log->needed, 0);
    EXPECT_FALSE(manager->isUpToDate());

    // Held: the download waits while the timer reports it.
    pauseServer();
    manager->startSync();
    EXPECT_TRUE(manager->isSyncRunning());
    ASSERT_TRUE(log->waitFor("progress"));
    EXPECT_EQ(resourceHandler->lastSynced(), QString()) << "nothing recorded while the download runs";
    resumeServer();
    ASSERT_TRUE(log->waitFor("finished")) << log->events.join(' ').toStdString();

    EXPECT_EQ(log->events, QStringList({"initialized", "checked", "progress", "finished"}));
    EXPECT_GT(log->progressTotal, 0) << "uncompressed bytes of the download";
    EXPECT_FALSE(manager->isSyncRunning());
    EXPECT_FALSE(manager->isCancelled());
    EXPECT_EQ(guitest::filesBelow(local()), guitest::filesBelow(bundle()));
    EXPECT_FALSE(resourceHandler->lastSynced().isEmpty());
    EXPECT_TRUE(manager->isUpToDate());

    // A second round finds nothing to load and stays up to date.
    log->events.clear();
    initializeAndCheck();
    EXPECT_EQ(log->needed, 0);
    EXPECT_TRUE(manager->isUpToDate());
}

TEST_F(SyncManagerTest, CancelReportsAnErrorAndLeavesTheVersionAsItWas)
{
    ASSERT_TRUE(resourceHandler->setLastSynced(QStringLiteral("earlier")));
    initializeAndCheck();
    pauseServer();
    manager->startSync();
    ASSERT_TRUE(log->waitFor("progress"));
    manager->cancel();
    EXPECT_TRUE(manager->isCancelled());
    resumeServer();
    ASSERT_TRUE(log->waitForPrefix("error"));

    EXPECT_EQ(log->events.last(), QStringLiteral("error user cancelled"));
    EXPECT_TRUE(manager->isCancelled());
    EXPECT_FALSE(manager->isSyncRunning());
    EXPECT_EQ(resourceHandler->lastSynced(), QStringLiteral("earlier"));
    // The timer stopped with the cancel: no progress follows the error. The wait is what is
    // tested: over two progress intervals of silence.
    const int count = log->events.size();
    QTest::qWait(500);
    EXPECT_EQ(log->events.size(), count);
}

TEST_F(SyncManagerTest, AddressesThatCannotBeSetUpFailTheInitialisation)
{
    const struct
    {
        const char* name;
        QString url;
        QString folder;
    } cases[] = {
        {"nothing listens", QString::fromStdString(ServerProcess::unusedUrl()).replace("https", "http"),
         local()},
        {"not a manifest", syncUrl().replace("manifest.json", "missing.json"), local()},
        {"address the parser refuses", QStringLiteral("http://[::1"), local()},
        {"relative folder", syncUrl(), QStringLiteral("relative/folder")},
    };
    for (const auto& c : cases)
    {
        log->events.clear();
        manager->initialize(c.url, c.folder);
        EXPECT_TRUE(log->waitFor("initFailed")) << c.name;
        EXPECT_EQ(log->events, QStringList{"initFailed"}) << c.name;
    }
}

// Closing the program while a server sends its answer slowly, within every bound of the transfer
// (8 KiB each 100 ms) and for longer than any watchdog: only the cancel of closing ends the step
// under way, whether it reads the manifest (the initialisation) or a file (the download). Closing
// joins the step's thread, whose client leaves the answer unfinished and asks for nothing more.
TEST(SyncManagerClose, CancelsTheStepUnderWayAndJoinsItsThread)
{
    constexpr std::size_t dripBytes = 8192;
    // Twelve MiB at 80 KiB/s: two and a half minutes.
    constexpr std::size_t longBytes = 12 * 1024 * 1024;
    const std::string body(longBytes, 'x');
    const std::string fileEntry = "{\"path\":\"a.bin\",\"size\":" + std::to_string(body.size()) + "}";
    for (const bool dripManifest : {true, false})
    {
        SCOPED_TRACE(dripManifest ? "manifest" : "file");
        // A dripped manifest is made long by white space, which it may hold between its tokens.
        const std::string manifest = "{\"version\":4,\"files\":{\"required\":[" + fileEntry + "]}" +
                                     std::string(dripManifest ? longBytes : 0, ' ') + "}";
        QTemporaryDir scratch;
        DrippingServer server(
            [&](const std::string& target) -> DrippingServer::Answer
            {
                const std::string& text = target == "/sync/manifest.json" ? manifest : body;
                const std::string whole = DrippingServer::answer(text);
                const bool drip = dripManifest == (target == "/sync/manifest.json");
                return drip ? DrippingServer::Answer{"", whole} : DrippingServer::Answer{whole, ""};
            },
            std::chrono::milliseconds(100), dripBytes);
        auto manager = std::make_unique<SyncManager>(QtUI::ResourceHandler::instance());
        SyncLog log(*manager);
        manager->initialize(QString::fromStdString(server.url("/sync/manifest.json")), scratch.path());
        if (!dripManifest)
        {
            ASSERT_TRUE(log.waitFor("initialized")) << log.events.join(' ').toStdString();
            manager->startCheck();
            ASSERT_TRUE(log.waitFor("checked"));
            manager->startSync();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.dripping(); }, stepWaitMs));
        const int asked = server.requests();

        manager.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.walkedAway() == 1; }, stepWaitMs))
            << "the answer was read to its end: the step did not hear the cancel";
        EXPECT_EQ(server.requests(), asked);
    }
}

TEST(SyncManagerAddresses, SchemesAndTrailingSlashAreAddedWhenMissing)
{
    const struct
    {
        const char* in;
        const char* out;
    } sources[] = {
        {"127.0.0.1:8080/sync/manifest.json", "http://127.0.0.1:8080/sync/manifest.json"},
        {"http://host/sync/manifest.json", "http://host/sync/manifest.json"},
        {"HTTP://host/m.json", "http://HTTP://host/m.json"},
    };
    for (const auto& c : sources)
        EXPECT_EQ(SyncManager::sourceUrl(c.in), QString(c.out)) << c.in;
    const struct
    {
        const char* in;
        const char* out;
    } targets[] = {
        {"/home/user/synchronized", "file:///home/user/synchronized/"},
        {"/home/user/synchronized/", "file:///home/user/synchronized/"},
        {"file:///data", "file:///data/"},
    };
    for (const auto& c : targets)
        EXPECT_EQ(SyncManager::targetUrl(c.in), QString(c.out)) << c.in;
}

} // namespace
