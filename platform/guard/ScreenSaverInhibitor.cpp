/*
 * Keeps the desktop's screen saver off by holding an inhibit request on the session bus. The
 * create function finds the bus address, opens a private connection, sends Inhibit and wraps the
 * connection with the returned cookie; a failure at any step gives null. The request belongs to
 * that connection, so the connection stays open for the object's whole life. The destructor takes
 * the steps back in reverse order.
 */
#include "platform/guard/ScreenSaverInhibitor.h"

#include "zu/SessionBus.h"

#include <dbus/dbus.h>

namespace guard
{

namespace
{
const char* const serviceName = "org.freedesktop.ScreenSaver";
const char* const objectPath = "/org/freedesktop/ScreenSaver";
const char* const interfaceName = "org.freedesktop.ScreenSaver";
// A bus that does not answer must not hold up the start of a run for long.
constexpr int callTimeoutMs = 2000;

// libdbus needs an error initialised before use and freed afterwards; the holder does both on
// every return path.
struct ErrorHolder
{
    ErrorHolder() { dbus_error_init(&error); }
    ~ErrorHolder() { dbus_error_free(&error); }
    DBusError error;
};

struct MessageReleaser
{
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageReleaser>;

// A private connection must be closed explicitly before its last reference is dropped.
void closeConnection(DBusConnection* connection)
{
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

DBusConnection* connectToBus(const std::string& address)
{
    ErrorHolder status;
    // A private connection is not shared with other libdbus users in the process, so closing it
    // later does not cut them off.
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &status.error);
    if (!connection)
        return nullptr;
    // Keeps libdbus from ending the whole process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(connection, false);
    // The bus accepts other messages only after this registration, which gives the connection its
    // unique name.
    if (!dbus_bus_register(connection, &status.error))
    {
        closeConnection(connection);
        return nullptr;
    }
    return connection;
}

// Sends the request and blocks until the cookie arrives or the timeout passes. An error reply, a
// timeout and a reply without an unsigned 32-bit value all give nothing.
std::optional<std::uint32_t> inhibit(DBusConnection* connection, const std::string& applicationName,
                                     const std::string& reason)
{
    const Message call(dbus_message_new_method_call(serviceName, objectPath, interfaceName, "Inhibit"));
    if (!call)
        return std::nullopt;
    // The append call takes the address of each string pointer, so the pointers need variables of
    // their own.
    const char* application = applicationName.c_str();
    const char* why = reason.c_str();
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING, &why,
                                  DBUS_TYPE_INVALID))
        return std::nullopt;
    ErrorHolder status;
    const Message reply(
        dbus_connection_send_with_reply_and_block(connection, call.get(), callTimeoutMs, &status.error));
    dbus_uint32_t cookie = 0;
    if (!reply ||
        !dbus_message_get_args(reply.get(), &status.error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID))
        return std::nullopt;
    return cookie;
}

// Failures are dropped, as the caller closes the connection next anyway. The wait for the reply
// lets the service handle the call first, for at most the call timeout.
void uninhibit(DBusConnection* connection, std::uint32_t cookie)
{
    const Message call(dbus_message_new_method_call(serviceName, objectPath, interfaceName, "UnInhibit"));
    if (!call)
        return;
    dbus_uint32_t value = cookie;
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID))
        return;
    ErrorHolder status;
    const Message reply(
        dbus_connection_send_with_reply_and_block(connection, call.get(), callTimeoutMs, &status.error));
}
} // namespace

std::optional<std::string> ScreenSaverInhibitor::sessionBusAddress()
{
    // Only a bus that runs: libdbus would launch one of its own without an address.
    return zu::sessionBusAddress();
}

std::unique_ptr<ScreenSaverInhibitor> ScreenSaverInhibitor::create(const std::string& applicationName,
                                                                   const std::string& reason,
                                                                   const std::string& busAddress)
{
    // The address given by the caller wins; the login's bus is looked up only for an empty one.
    const std::optional<std::string> address = busAddress.empty() ? sessionBusAddress() : busAddress;
    if (!address)
        return nullptr;
    DBusConnection* connection = connectToBus(*address);
    if (!connection)
        return nullptr;
    const auto cookie = inhibit(connection, applicationName, reason);
    if (!cookie)
    {
        // No object owns the connection yet, so it has to be closed by hand here.
        closeConnection(connection);
        return nullptr;
    }
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<ScreenSaverInhibitor>(new ScreenSaverInhibitor(connection, *cookie));
}

// Takes over the connection, which the destructor closes.
ScreenSaverInhibitor::ScreenSaverInhibitor(DBusConnection* connection, std::uint32_t cookie)
    : connection(connection), inhibitCookie(cookie)
{
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    // Must come before closing, since the call travels over the same connection.
    uninhibit(connection, inhibitCookie);
    closeConnection(connection);
}

} // namespace guard
