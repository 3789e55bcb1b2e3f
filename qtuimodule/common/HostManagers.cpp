/*
 * Builds the dictionary, resource handler and logger on first request and tears them down at exit,
 * all under one mutex. The mutex is recursive because these paths nest: making the resource
 * handler fetches the dictionary, and shutdown() calls destroyLogger() while holding the lock. Two
 * flags keep a destroyed manager from being made again.
 */
#include "qtuimodule/common/HostManagers.h"

#include "qtuimodule/common/Dictionary.h"
#include "qtuimodule/common/Logger.h"
#include "qtuimodule/common/ResourceHandler.h"

#include <QCoreApplication>

#include <cstdlib>
#include <mutex>

namespace QtUI
{

namespace
{
// Both are constant-initialised: still usable while other statics are being destroyed.
std::recursive_mutex managersMutex;
bool managersDestroyed = false;
bool loggerDestroyed = false;

HostManagers managers;

void destroyLoggerAtExit() { managers.destroyLogger(); }
} // namespace

HostManagers& hostManagers() { return managers; }

HostManagers::~HostManagers() { shutdown(); }

// May run twice, once by hand and again from the destructor: the pointers are null by then, and
// deleting null does nothing.
void HostManagers::shutdown()
{
    std::lock_guard<std::recursive_mutex> lock(managersMutex);
    managersDestroyed = true;
    destroyLogger();
    delete dictionary_;
    dictionary_ = nullptr;
    delete handler_;
    handler_ = nullptr;
}

ResourceHandler* HostManagers::resourceHandler()
{
    std::lock_guard<std::recursive_mutex> lock(managersMutex);
    if (!handler_ && !managersDestroyed)
        handler_ = new ResourceHandler(QCoreApplication::applicationFilePath(), dictionary());
    return handler_;
}

Dictionary* HostManagers::dictionary()
{
    std::lock_guard<std::recursive_mutex> lock(managersMutex);
    if (!dictionary_ && !managersDestroyed)
        dictionary_ = new Dictionary;
    return dictionary_;
}

void HostManagers::destroyLogger()
{
    std::lock_guard<std::recursive_mutex> lock(managersMutex);
    loggerDestroyed = true;
    delete logger_;
    logger_ = nullptr;
}

void HostManagers::log(const QString& text, bool echo)
{
    // Held while the line is written, so the logger cannot go away under a worker thread.
    std::lock_guard<std::recursive_mutex> lock(managersMutex);
    if (!logger_ && !loggerDestroyed && !managersDestroyed)
    {
        logger_ = Logger::createForApplication();
        // Exit handlers run in reverse order of registration, so this one comes before the
        // destructor of `managers`, registered at start-up.
        std::atexit(destroyLoggerAtExit);
    }
    if (logger_)
        logger_->write(text, echo);
}

} // namespace QtUI
