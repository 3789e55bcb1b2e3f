#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct DBusConnection;

namespace guard
{

// A held request that keeps the display on: the desktop's screen saver is inhibited
// through org.freedesktop.ScreenSaver on the session bus for as long as the object lives.
// The desktop drops the request by itself should the connection close.
class ScreenSaverInhibitor
{
public:
    // Nothing when no session bus answers or no screen saver on it takes the request.
    // An empty address means the session bus of this login.
    static std::unique_ptr<ScreenSaverInhibitor>
    create(const std::string& applicationName, const std::string& reason, const std::string& busAddress = {});
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    std::uint32_t cookie() const { return inhibitCookie; }

    // $DBUS_SESSION_BUS_ADDRESS, else the per-user bus socket when it exists.
    static std::optional<std::string> sessionBusAddress();

private:
    ScreenSaverInhibitor(DBusConnection* connection, std::uint32_t cookie);

    DBusConnection* connection;
    std::uint32_t inhibitCookie;
};

} // namespace guard
