#pragma once

class QString;

namespace QtUI
{

class Dictionary;
class Logger;
class ResourceHandler;

// Owner of the host's process-wide managers. They are made on first use and
// destroyed at exit: the logger first, then the dictionary and the resource
// handler.
class HostManagers
{
public:
    HostManagers() = default;
    ~HostManagers();
    HostManagers(const HostManagers&) = delete;
    HostManagers& operator=(const HostManagers&) = delete;

    // Destroys the managers in their order; nothing is made again afterwards.
    void shutdown();
    // The logger goes first at exit, before the managers made after it, so their
    // last lines are dropped rather than written by a half-destroyed program.
    void destroyLogger();

    ResourceHandler* resourceHandler();
    Dictionary* dictionary();
    // Writes one line through the logger, creating it on first use. Lines that
    // arrive after the logger was destroyed at exit are dropped.
    void log(const QString& text, bool echo);

private:
    ResourceHandler* handler_ = nullptr;
    Dictionary* dictionary_ = nullptr;
    Logger* logger_ = nullptr;
};

HostManagers& hostManagers();

} // namespace QtUI
