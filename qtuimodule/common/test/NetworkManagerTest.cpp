/*
 * Drives the network manager against a server process that is started once and shared by the
 * fixture's cases, and checks the signals that come back. Requests are queued and answered later,
 * so a case issues several in a row and then lets SignalLog run the event loop until enough
 * signals have arrived as text. Each case has its own output folder, where a remembered login is
 * kept; making a second manager on that folder plays the part of a restart. Accounts stay on the
 * shared server from case to case, so each case registers names of its own.
 */
#include "qtuimodule/common/services/NetworkManager.h"

#include "platform/server/testing/ServerProcess.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/test/gui/GuiTest.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using corvane::testing::ServerProcess;
using corvane::testing::ServerSetup;
using QtUI::NetworkManager;

// The server refuses clients older than this.
const char* const minimumVersion = "2.0.0";

// The server works in the scratch folder, so the folder has to outlive the returned process.
std::unique_ptr<ServerProcess> startServer(const QTemporaryDir& scratch, const std::string& certificate)
{
    ServerSetup setup;
    setup.certificate = certificate;
    // The fixture's default client version equals this minimum, so the bound itself is accepted.
    setup.minClientVersion = minimumVersion;
    return std::make_unique<ServerProcess>(scratch.path().toStdString(), setup);
}

// A server's answer on a loaded machine: the watchdog's time, never a bound.
constexpr int requestWaitMs = guitest::watchdogMs;

// Every signal of the manager, in the order it arrived on the GUI thread.
class SignalLog
{
public:
    // The connections name no receiver object, so they last as long as the manager, and their
    // lambdas use this log. The manager therefore has to be destroyed before its log.
    explicit SignalLog(NetworkManager& manager)
    {
        QObject::connect(&manager, &NetworkManager::connected,
                         [this] { events << QStringLiteral("connected"); });
        QObject::connect(&manager, &NetworkManager::sendSyncUrls,
                         [this](const std::vector<std::string>& urls)
                         {
                             QStringList list;
                             for (const auto& url : urls)
                                 list << QString::fromStdString(url);
                             events << QStringLiteral("syncUrls ") + list.join(QLatin1Char(' '));
                         });
        // The code is written in hexadecimal without padding, so 4096 reads "error 0x1000". The
        // message text is left out, and no case depends on its wording.
        QObject::connect(&manager, &NetworkManager::networkError,
                         [this](int code, const std::string&)
                         { events << QStringLiteral("error 0x") + QString::number(code, 16); });
        QObject::connect(&manager, &NetworkManager::registrationSucceeded,
                         [this] { events << QStringLiteral("registered"); });
        // The name is asked for while the signal is delivered, so the manager has to have stored
        // it before it emits loggedIn.
        QObject::connect(&manager, &NetworkManager::loggedIn,
                         [this, &manager]
                         { events << QStringLiteral("loggedIn ") + manager.getStoredUserName(); });
        QObject::connect(&manager, &NetworkManager::loggedOut,
                         [this] { events << QStringLiteral("loggedOut"); });
        QObject::connect(&manager, &NetworkManager::sendSystemInfoUpdate,
                         [this](const std::string& info)
                         { events << QStringLiteral("systemInfo ") + QString::fromStdString(info); });
    }

    // Waits until count signals arrived; returns what has arrived by then.
    QStringList waitFor(int count)
    {
        // The count is the total since this log was made, not the number of new signals: after a
        // handshake's two, one more answer needs waitFor(3). A timeout is recorded as a failure
        // but the case goes on, with a list that may be shorter than asked; it may also be longer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return events.size() >= count; }, requestWaitMs))
            << count << " answers, only these came: " << events.join("; ").toStdString();
        return events;
    }

    QStringList events;
};

// A manager over a resource handler of its own, so its output folder (the
// remembered login, the certificate copy) belongs to this case alone.
class NetworkManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        scratch = new QTemporaryDir;
        // The fixture takes over the process and deletes it by hand, so that it ends before its
        // scratch folder is removed.
        server = startServer(*scratch, "server").release();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        delete scratch;
        scratch = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(QDir(appFolder.path()).mkpath(QStringLiteral("bin")));
        // The handler is given the path of a program in the temporary folder. Only the bin folder
        // exists there, not the program.
        resourceHandler = std::make_unique<QtUI::ResourceHandler>(
            appFolder.filePath(QStringLiteral("bin/corvane_client")), &dictionary, QStringLiteral("en_US"));
        makeManager();
    }

    void TearDown() override
    {
        // The manager holds a plain pointer to the handler, so it goes first. It also goes before
        // the log, which the default order of destruction would reverse, and signals sent during
        // its exit still find the log alive.
        manager.reset();
        resourceHandler.reset();
    }

    // The default address is evaluated at each call, so the server has to be running by then, as
    // it is once SetUpTestSuite has run.
    void makeManager(const std::string& version = "2.0.0", const std::string& url = server->clientUrl())
    {
        // The old manager finishes its exit before the new one is built. Assigning over it would
        // build the new one first, which would then read the login state the old one had not yet
        // settled.
        manager.reset();
        manager = std::make_unique<NetworkManager>(resourceHandler.get());
        manager->configure({url}, "windows_cl", "corva20", version);
        // Attached last, so the log starts empty and holds signals of this manager alone. The log
        // it replaces is freed only now, after its manager has gone.
        log = std::make_unique<SignalLog>(*manager);
    }

    QString outputPath() const { return resourceHandler->getOutputPath(); }

    static QTemporaryDir* scratch;
    static ServerProcess* server;
    QTemporaryDir appFolder;
    // Declared before the handler that points to it, so it is destroyed after it.
    QtUI::Dictionary dictionary;
    std::unique_ptr<QtUI::ResourceHandler> resourceHandler;
    std::unique_ptr<NetworkManager> manager;
    std::unique_ptr<SignalLog> log;
};

QTemporaryDir* NetworkManagerTest::scratch = nullptr;
ServerProcess* NetworkManagerTest::server = nullptr;

TEST_F(NetworkManagerTest, HandshakeEmitsConnectedThenTheSyncAddress)
{
    manager->handshake();
    // The address the server itself reports is expected, not a fixed one, and connected has to
    // come before it.
    EXPECT_EQ(log->waitFor(2),
              QStringList({QStringLiteral("connected"),
                           QStringLiteral("syncUrls ") + QString::fromStdString(server->syncUrl())}));
}

TEST_F(NetworkManagerTest, HandshakeFailuresCarryTheirCode)
{
    // Declared before the server that uses it, so the folder is removed after that server has
    // ended.
    const QTemporaryDir foreignScratch;
    const auto foreign = startServer(foreignScratch, "test/foreign");
    const struct
    {
        const char* name;
        std::string version;
        std::string url;
        const char* event;
    } cases[] = {
        {"outdated version", "1.0.0", server->clientUrl(), "error 0x2"},
        {"no server running", "2.0.0", ServerProcess::unusedUrl(), "error 0x1000"},
        {"certificate of another authority", "2.0.0", foreign->clientUrl(), "error 0x1000"},
    };
    for (const auto& c : cases)
    {
        makeManager(c.version, c.url);
        manager->handshake();
        EXPECT_EQ(log->waitFor(1), QStringList{QLatin1String(c.event)}) << c.name;
        // A request reports before its thread ends, and the manager deletes the thread after.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return manager->findChildren<QThread*>().isEmpty(); }, requestWaitMs))
            << c.name << ": the handshake's thread gone";
        // Checked only once the thread is gone: right after the first signal, a second one might
        // still have been on its way.
        EXPECT_EQ(log->events.size(), 1) << c.name << ": nothing after the failure";
    }
}

TEST_F(NetworkManagerTest, EmptyAddressListIsANetworkError)
{
    // Replaces the settings makeManager gave, on the same manager, so the log stays attached. With
    // no address to try, the failure is still reported as a signal and has the code of an
    // unreachable server.
    manager->configure({}, "windows_cl", "corva20", "2.0.0");
    manager->handshake();
    EXPECT_EQ(log->waitFor(1), QStringList{QStringLiteral("error 0x1000")});
}

TEST_F(NetworkManagerTest, AccountRequestsRunInRequestOrderAndLeaveNoPasswordBehind)
{
    // The text is unusual so that a hit in the file search below can only come from this password.
    const QString password = QStringLiteral("Unmistakable-Pass-8841");
    manager->handshake();
    manager->registerUser(QStringLiteral("ada@example.org"), QStringLiteral("ada"), password);
    manager->login(QStringLiteral("ada"), QStringLiteral("wrong password"));
    manager->login(QStringLiteral("ada"), password);
    manager->logout();
    // Five requests give six signals, as the handshake gives two. The wrong password yields 0x1
    // and does not stop the requests queued behind it.
    EXPECT_EQ(log->waitFor(6),
              QStringList({QStringLiteral("connected"),
                           QStringLiteral("syncUrls ") + QString::fromStdString(server->syncUrl()),
                           QStringLiteral("registered"), QStringLiteral("error 0x1"),
                           QStringLiteral("loggedIn ada"), QStringLiteral("loggedOut")}));
    EXPECT_FALSE(manager->isLoggedIn());
    EXPECT_EQ(manager->getStoredUserName(), QString());

    const QByteArray secret = password.toUtf8();
    // Three places are searched: this case's output folder, the logs folder of the process-wide
    // handler, which is not this case's own, and the folder of the server's accounts file.
    EXPECT_FALSE(guitest::anyFileBelowContains(outputPath(), secret));
    EXPECT_FALSE(guitest::anyFileBelowContains(QtUI::ResourceHandler::instance()->getLogsPath(), secret));
    EXPECT_FALSE(guitest::anyFileBelowContains(
        QFileInfo(QString::fromStdString(server->accountsFile())).path(), secret));
}

// Each problem has its own bit: 0x4 for a name already taken, 0x8 for an address already taken,
// 0x10 for a malformed address. The last registration has the first and third problem at once, and
// 0x4 | 0x10 is 0x14. Only the first one creates an account, so the later ones all collide with it
// or fail by themselves.
TEST_F(NetworkManagerTest, RegistrationProblemsCarryTheirBits)
{
    manager->handshake();
    manager->registerUser(QStringLiteral("grace@example.org"), QStringLiteral("grace"), QStringLiteral("pw"));
    manager->registerUser(QStringLiteral("other@example.org"), QStringLiteral("grace"), QStringLiteral("pw"));
    manager->registerUser(QStringLiteral("grace@example.org"), QStringLiteral("grace2"),
                          QStringLiteral("pw"));
    manager->registerUser(QStringLiteral("no-address"), QStringLiteral("grace3"), QStringLiteral("pw"));
    manager->registerUser(QStringLiteral("no-address"), QStringLiteral("grace"), QStringLiteral("pw"));
    // Seven signals are two from the handshake, which mid(2) skips, and one for each of the five
    // registrations.
    EXPECT_EQ(log->waitFor(7).mid(2), QStringList({QStringLiteral("registered"), QStringLiteral("error 0x4"),
                                                   QStringLiteral("error 0x8"), QStringLiteral("error 0x10"),
                                                   QStringLiteral("error 0x14")}));
}

TEST_F(NetworkManagerTest, MachineDescriptionExchangeSendsTheCopyTakenWhenAsked)
{
    manager->onLocalSystemInfoReceived(R"({"cpu/0/name":"Test CPU"})");
    manager->onDeviceNameReceived("test device");
    manager->handshake();
    manager->updateSystemInfo();
    // Arrives after the request was queued: not part of it.
    manager->onLocalSystemInfoReceived(R"({"cpu/0/name":"Later CPU"})");
    const QStringList events = log->waitFor(3);
    // A timeout in waitFor does not end the case, so this check keeps events[2] within the list.
    ASSERT_EQ(events.size(), 3);
    EXPECT_TRUE(events[2].startsWith(QStringLiteral("systemInfo {"))) << events[2].toStdString();
    EXPECT_TRUE(events[2].contains(QStringLiteral(R"("cpu/0/name":"Test CPU")"))) << events[2].toStdString();
    // The case never supplied this key, so it shows that the description was completed on the way
    // and not merely returned.
    EXPECT_TRUE(events[2].contains(QStringLiteral(R"("device/id":)"))) << events[2].toStdString();
}

TEST_F(NetworkManagerTest, ExitLogsOutUnlessTheLoginIsToBeRemembered)
{
    manager->handshake();
    manager->registerUser(QStringLiteral("lin@example.org"), QStringLiteral("lin"), QStringLiteral("pw"));
    manager->login(QStringLiteral("lin"), QStringLiteral("pw"));
    ASSERT_EQ(log->waitFor(4).last(), QStringLiteral("loggedIn lin"));

    // Remember me: the login survives the exit.
    manager->onLogoutOnCloseToggled(true);
    // The true passed above means that the login is kept. Replacing the manager is the exit and
    // the next start in one, and the new manager knows the login from the output folder before any
    // handshake.
    makeManager();
    EXPECT_TRUE(manager->isLoggedIn());
    EXPECT_EQ(manager->getStoredUserName(), QStringLiteral("lin"));

    // Default: the exit logs out.
    manager->handshake();
    // The choice is not repeated for this second manager, so its exit follows the default although
    // the first one was told to remember.
    ASSERT_EQ(log->waitFor(2).first(), QStringLiteral("connected"));
    makeManager();
    EXPECT_FALSE(manager->isLoggedIn());
    EXPECT_EQ(manager->getStoredUserName(), QString());
}

TEST_F(NetworkManagerTest, ExitDropsRequestsThatHaveNotStarted)
{
    manager->handshake();
    manager->registerUser(QStringLiteral("eve@example.org"), QStringLiteral("eve"), QStringLiteral("pw"));
    manager->login(QStringLiteral("eve"), QStringLiteral("pw"));
    // Destroyed without waiting for an answer, while the registration and the login still stand
    // behind the handshake in the queue.
    manager.reset();
    // The queued registration never ran.
    makeManager();
    manager->handshake();
    manager->login(QStringLiteral("eve"), QStringLiteral("pw"));
    // Two handshake signals, then the login's answer. Had the registration run, this would be
    // "loggedIn eve"; an unknown account gets the same 0x1 as a wrong password.
    EXPECT_EQ(log->waitFor(3).last(), QStringLiteral("error 0x1"));
}

// This is the process-wide manager, not one the fixture makes. It is logged out even though other
// cases log in, because their logins stay in their own folders.
TEST(NetworkManagerInstanceTest, IsOnePerProcess)
{
    EXPECT_NE(NetworkManager::instance(), nullptr);
    EXPECT_EQ(NetworkManager::instance(), NetworkManager::instance());
    EXPECT_FALSE(NetworkManager::instance()->isLoggedIn());
}

} // namespace
