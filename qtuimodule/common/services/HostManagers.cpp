#include "qtuimodule/common/services/HostManagers.h"

#include "qtuimodule/common/compare/DatabaseManager.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/NetworkManager.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/TestMode.h"
#include "qtuimodule/common/start/SyncManager.h"

#include <QCoreApplication>
#include <cstdlib>
#include <mutex>

namespace QtUI
{

namespace
{
// Constant-initialised and trivially destroyed: still usable while the owner
// itself and other statics are being destroyed.
std::recursive_mutex managersMutex;
bool exitBegun = false;
bool ownerDestroyed = false;

HostManagers managers;

void shutdownAtExit()
{
    managers.shutdown();
}
} // namespace

HostManagers& hostManagers()
{
    return managers;
}

HostManagers::~HostManagers()
{
    shutdown();
    std::lock_guard<std::recursive_mutex> lock(managersMutex);
    ownerDestroyed = true;
}

// Made under the lock (making one may make those it is made from); the exit is
// registered after each new manager, so it runs before any static that the
// manager touched while it was made (Qt's SQL connection registry, say) is gone.
template <typename Manager, typename Make>
Manager* HostManagers::made(std::unique_ptr<Manager>& slot, Make make)
{
    std::lock_guard<std::recursive_mutex> lock(managersMutex);
    if (ownerDestroyed)
        return nullptr;
    if (!slot && !exitBegun)
    {
        slot = make();
        std::atexit(shutdownAtExit);
    }
    return slot.get();
}

// Outside the lock: a destructor that waits for a worker thread must not keep
// that thread from logging.
template <typename Manager> void HostManagers::destroy(std::unique_ptr<Manager>& slot)
{
    std::unique_ptr<Manager> leaving;
    {
        std::lock_guard<std::recursive_mutex> lock(managersMutex);
        leaving = std::move(slot);
    }
}

void HostManagers::shutdown()
{
    {
        // Under the lock, so a line being written is finished first.
        std::lock_guard<std::recursive_mutex> lock(managersMutex);
        exitBegun = true;
        loggerInstance.reset();
    }
    destroy(syncManagerInstance);
    destroy(networkManagerInstance);
    destroy(databaseManagerInstance);
    destroy(dictionaryInstance);
    destroy(resourceHandlerInstance);
    destroy(testModeInstance);
}

ResourceHandler* HostManagers::resourceHandler()
{
    return made(
        resourceHandlerInstance, [this]
        { return std::make_unique<ResourceHandler>(QCoreApplication::applicationFilePath(), dictionary()); });
}

Dictionary* HostManagers::dictionary()
{
    return made(dictionaryInstance, [] { return std::make_unique<Dictionary>(); });
}

NetworkManager* HostManagers::networkManager()
{
    return made(networkManagerInstance,
                [this] { return std::make_unique<NetworkManager>(resourceHandler()); });
}

SyncManager* HostManagers::syncManager()
{
    return made(syncManagerInstance, [this] { return std::make_unique<SyncManager>(resourceHandler()); });
}

DatabaseManager* HostManagers::databaseManager()
{
    return made(databaseManagerInstance, &DatabaseManager::create);
}

TestMode* HostManagers::testMode()
{
    return made(testModeInstance, [] { return std::make_unique<TestMode>(); });
}

void HostManagers::log(const QString& text, bool echo)
{
    // Held while the line is written, so the logger cannot go away under a worker thread.
    std::lock_guard<std::recursive_mutex> lock(managersMutex);
    if (exitBegun || ownerDestroyed)
        return;
    if (Logger* logger = made(loggerInstance, &Logger::createForApplication))
        logger->write(text, echo);
}

} // namespace QtUI
