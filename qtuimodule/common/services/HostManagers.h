#pragma once

#include <memory>

class QString;
class TestMode;

namespace QtUI
{

class DatabaseManager;
class Dictionary;
class Logger;
class NetworkManager;
class ResourceHandler;
class SyncManager;

// Owner of the host's process-wide managers; each one's instance() hands out
// what this owner made. A manager is made on first use and all of them are
// destroyed at process exit, in this order:
//   1. the logger, so lines logged by the managers that follow (the network
//      manager's logout at exit) are dropped instead of reaching it;
//   2. the synchronisation manager, which cancels and waits for a running
//      download;
//   3. the network manager, then 4. the database manager: both may still wait
//      for their worker threads and were made from the handler;
//   5. the dictionary, then 6. the resource handler;
//   7. the system-state guard, which puts the machine back once nothing runs.
// Nothing is made again once the exit has begun.
class HostManagers
{
public:
    constexpr HostManagers() = default;
    ~HostManagers();
    HostManagers(const HostManagers&) = delete;
    HostManagers& operator=(const HostManagers&) = delete;

    // Destroys the managers in their order; called at exit.
    void shutdown();

    ResourceHandler* resourceHandler();
    Dictionary* dictionary();
    NetworkManager* networkManager();
    SyncManager* syncManager();
    DatabaseManager* databaseManager();
    TestMode* testMode();
    // Writes one line through the logger, creating it on first use. Lines that
    // arrive after the logger was destroyed at exit are dropped.
    void log(const QString& text, bool echo);

private:
    template <typename Manager, typename Make> Manager* made(std::unique_ptr<Manager>& slot, Make make);
    template <typename Manager> void destroy(std::unique_ptr<Manager>& slot);

    std::unique_ptr<Logger> loggerInstance;
    std::unique_ptr<SyncManager> syncManagerInstance;
    std::unique_ptr<NetworkManager> networkManagerInstance;
    std::unique_ptr<DatabaseManager> databaseManagerInstance;
    std::unique_ptr<Dictionary> dictionaryInstance;
    std::unique_ptr<ResourceHandler> resourceHandlerInstance;
    std::unique_ptr<TestMode> testModeInstance;
};

HostManagers& hostManagers();

} // namespace QtUI
