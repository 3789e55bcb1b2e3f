#pragma once

#include "zu/testing/Processes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <dbus/dbus.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace guard::testing
{

// A private session bus (a dbus-daemon child process of the test, zutest::ChildProcess) with, on
// request, a screen saver on it that answers Inhibit with a fixed cookie and records what it is told.
// Header only, so every test program can use it without another library.
class FakeScreenSaverBus
{
public:
    static constexpr std::uint32_t cookie = 4711;

    // withScreenSaver false gives a bus on which nobody owns the screen-saver name.
    explicit FakeScreenSaverBus(const std::string& folder, bool withScreenSaver = true)
    {
        const std::string config = folder + "/bus.conf";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the daemon reads it. With unix:dir the daemon picks the socket's name inside the
        // folder itself, which is why the address has to be read from its output.
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << folder
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
               "</policy></busconfig>\n";
        // Leaves the address empty and no thread running; callers check address() before they use
        // the bus.
        if (!startDaemon(config))
            return;
        // Started in the constructor's body, when all the members that the thread uses have been
        // initialised.
        if (withScreenSaver)
            service = std::thread([this] { serve(); });
        EXPECT_TRUE(waitUntilReady()) << "the screen saver's service set up on the bus";
    }

    ~FakeScreenSaverBus()
    {
        stopping = true;
        // Not joinable when no screen saver was asked for or the daemon did not start. A running
        // thread has to be joined, as destroying a joinable std::thread terminates the program.
        if (service.joinable())
            service.join();
        if (daemon)
        {
            // Only after the join, so the service thread is not using the bus when the daemon
            // goes.
            daemon->signal(SIGTERM);
            daemon->end();
        }
    }

    FakeScreenSaverBus(const FakeScreenSaverBus&) = delete;
    FakeScreenSaverBus& operator=(const FakeScreenSaverBus&) = delete;

    // Empty when dbus-daemon could not be started.
    const std::string& address() const { return busAddress; }

    std::vector<std::pair<std::string, std::string>> inhibitCalls() const
    {
        // Returns a copy made under the lock, as the service thread may append at any moment.
        std::lock_guard<std::mutex> lock(mutex);
        return inhibits;
    }

    // Waits for the request to be released; nothing when a generous watchdog ran out first.
    std::optional<std::uint32_t>
    waitForUnInhibit(std::chrono::milliseconds limit = std::chrono::seconds(120)) const
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before the first wait, so a release that arrived earlier is
        // found at once.
        changed.wait_for(lock, limit, [this] { return !uninhibits.empty(); });
        if (uninhibits.empty())
            return std::nullopt;
        return uninhibits.back();
    }

    std::vector<std::uint32_t> unInhibitCalls() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return uninhibits;
    }

private:
    // Started, it says its bus's address first.
    bool startDaemon(const std::string& config)
    {
        // --nofork keeps the daemon as the direct child, so the signal at the end reaches it, and
        // --print-address=1 writes the address to standard output, where nextLine() picks it up.
        daemon = std::make_unique<zutest::ChildProcess>(
            zutest::Program{{"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}},
            zutest::besideACase);
        busAddress = daemon->nextLine();
        return !busAddress.empty();
    }

    // Once the service, where there is one, has asked for its name; false when a generous watchdog
    // ran out first.
    bool waitUntilReady()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Without a service thread the second condition holds at once, so a bus without a screen
        // saver costs no waiting.
        return changed.wait_for(lock, std::chrono::seconds(120),
                                [this] { return ready || !service.joinable(); });
    }

    void serve()
    {
        DBusError error;
        dbus_error_init(&error);
        // A private connection is not shared with other libdbus users in the process, such as the
        // code under test, so closing it here cannot cut theirs. It has to be registered by hand
        // before it can ask for a name.
        DBusConnection* connection = dbus_connection_open_private(busAddress.c_str(), &error);
        // A failed step fills the error and skips the following ones, so no call is given an error
        // that is already set.
        if (connection && dbus_bus_register(connection, &error))
            dbus_bus_request_name(connection, "org.freedesktop.ScreenSaver", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &error);
        dbus_error_free(&error);
        {
            // The request for the name waits for the bus's reply, so where it was made, it has
            // been answered by now, whatever the answer. Setting the flag under the mutex keeps
            // the waiting constructor from missing the notification.
            std::lock_guard<std::mutex> lock(mutex);
            ready = true;
        }
        changed.notify_all();
        // Blocks for at most 50 ms when nothing arrives, which bounds how long the destructor
        // waits for the stopping flag to be noticed. The call returns false once the connection is
        // lost, and that ends the loop too.
        while (connection && !stopping && dbus_connection_read_write(connection, 50))
        {
            // One read may bring in several messages, so the queue is emptied before the next
            // wait.
            while (DBusMessage* message = dbus_connection_pop_message(connection))
            {
                answer(connection, message);
                dbus_message_unref(message);
            }
        }
        if (connection)
        {
            // libdbus requires a private connection to be closed by its owner before the last
            // reference is dropped.
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }

    void answer(DBusConnection* connection, DBusMessage* message)
    {
        const char* interface = "org.freedesktop.ScreenSaver";
        // Stays null for messages other than the two calls, such as the bus's own signals, and
        // these get no reply.
        DBusMessage* reply = nullptr;
        if (dbus_message_is_method_call(message, interface, "Inhibit"))
        {
            // Preset to empty strings, so that an argument that cannot be read is recorded as
            // empty rather than through an unset pointer.
            const char* application = "";
            const char* reason = "";
            dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING, &reason,
                                  DBUS_TYPE_INVALID);
            // Recorded before the reply is sent, so a client that has its cookie can already find
            // the call in inhibitCalls(). The strings belong to the message, which is released
            // after this method, hence the copies.
            record(inhibits, std::make_pair(std::string(application), std::string(reason)));
            reply = dbus_message_new_method_return(message);
            dbus_uint32_t value = cookie;
            dbus_message_append_args(reply, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
        }
        else if (dbus_message_is_method_call(message, interface, "UnInhibit"))
        {
            dbus_uint32_t value = 0;
            dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
            record(uninhibits, std::uint32_t(value));
            reply = dbus_message_new_method_return(message);
        }
        if (reply)
        {
            dbus_connection_send(connection, reply, nullptr);
            // Sending only queues the reply; the flush writes it out now, as the client may be
            // blocked waiting for it.
            dbus_connection_flush(connection);
            dbus_message_unref(reply);
        }
    }

    // Appends to one of the two lists under the lock and notifies after releasing it, so a woken
    // waiter does not run straight into a held mutex.
    template <typename List, typename Value> void record(List& list, Value value)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            list.push_back(std::move(value));
        }
        changed.notify_all();
    }

    std::unique_ptr<zutest::ChildProcess> daemon;
    std::string busAddress;
    std::thread service;
    // Atomic because the destructor sets it without taking the mutex while the service thread
    // polls it.
    std::atomic<bool> stopping{false};
    // Guards ready, inhibits and uninhibits; mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool ready = false;
    std::vector<std::pair<std::string, std::string>> inhibits;
    std::vector<std::uint32_t> uninhibits;
};

} // namespace guard::testing
