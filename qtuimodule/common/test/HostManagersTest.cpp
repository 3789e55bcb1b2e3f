#include "qtuimodule/common/services/HostManagers.h"

#include "qtuimodule/common/compare/DatabaseManager.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/InstanceLock.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/NetworkManager.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/TestMode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using QtUI::hostManagers;

// Filled while the process exits: plain storage, so nothing of it is destroyed before it is read.
char destroyedOrder[256];
char plantedLog[1024];

void noteDestroyed(const char* name)
{
    // The logger empties the logs folder when it goes; a file planted there tells whether it went first.
    if (destroyedOrder[0] == '\0' && !QFile::exists(QFile::decodeName(plantedLog)))
        std::strcat(destroyedOrder, "logger ");
    std::strcat(destroyedOrder, name);
    std::strcat(destroyedOrder, " ");
}

void watch(QObject* manager, const char* name)
{
    QObject::connect(manager, &QObject::destroyed, [name] { noteDestroyed(name); });
}

// Registered before the managers are made, so it runs after the exit destroyed them.
void reportAfterExit()
{
    testing::internal::CaptureStdout();
    QtUI::Logger::log("after the exit", true);
    const bool dropped = testing::internal::GetCapturedStdout().empty();
    const bool nothingMadeAgain = !QtUI::ResourceHandler::instance() && !QtUI::Dictionary::instance() &&
                                  !QtUI::NetworkManager::instance() && !QtUI::DatabaseManager::instance() &&
                                  !TestMode::instance();
    std::fprintf(stderr, "destroyed: %s| lines dropped: %d | nothing made again: %d\n", destroyedOrder,
                 dropped, nothingMadeAgain);
}

TEST(HostManagersTest, InstancesAreWhatTheOwnerMade)
{
    QtUI::ResourceHandler* resourceHandler = QtUI::ResourceHandler::instance();
    ASSERT_NE(resourceHandler, nullptr);
    EXPECT_EQ(resourceHandler, hostManagers().resourceHandler());
    EXPECT_EQ(QtUI::Dictionary::instance(), hostManagers().dictionary());
    EXPECT_EQ(QtUI::NetworkManager::instance(), hostManagers().networkManager());
    EXPECT_EQ(QtUI::DatabaseManager::instance(), hostManagers().databaseManager());
    EXPECT_EQ(TestMode::instance(), hostManagers().testMode());
    // The handler was fed the owner's dictionary.
    EXPECT_EQ(QtUI::Dictionary::lookup("TabHome"), "Home");
}

TEST(HostManagersTest, ProcessExitDestroysThemInTheirOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(reportAfterExit);
            QtUI::Logger::log("[Test]: before the exit", false);
            QtUI::ResourceHandler* resourceHandler = QtUI::ResourceHandler::instance();
            // The output folder is the suite's: while another case's program holds it, or ends and
            // empties its logs, the planted log is not this process's to watch. Held as the
            // program holds it, no other logger empties the folder.
            static std::unique_ptr<QtUI::InstanceLock> held;
            for (int tries = 0; tries < 1200 && !(held && held->state() == QtUI::InstanceLock::State::Held);
                 ++tries)
            {
                if (held)
                    QThread::msleep(100);
                held = std::make_unique<QtUI::InstanceLock>(resourceHandler->getOutputPath());
            }
            const QString planted =
                resourceHandler->getLogsPath() +
                QStringLiteral("/exit-order-%1.log").arg(QCoreApplication::applicationPid());
            qstrncpy(plantedLog, QFile::encodeName(planted).constData(), sizeof plantedLog);
            QFile(planted).open(QIODevice::WriteOnly);
            watch(QtUI::DatabaseManager::instance(), "database");
            watch(QtUI::NetworkManager::instance(), "network");
            watch(resourceHandler, "handler");
            watch(QtUI::Dictionary::instance(), "dictionary");
            TestMode::instance();
            std::exit(QFile::exists(planted) ? 0 : 3);
        },
        ::testing::ExitedWithCode(0),
        "destroyed: logger network database dictionary handler \\| lines dropped: 1 \\| nothing made again: "
        "1");
}

} // namespace
