#pragma once

#include <optional>
#include <string>

namespace zu
{

// The address of the user's D-Bus session bus that runs now: DBUS_SESSION_BUS_ADDRESS, else the
// per-user bus socket ($XDG_RUNTIME_DIR/bus) where it exists; nothing where no bus runs.
std::optional<std::string> sessionBusAddress();

// Where no session bus runs, points libdbus's session bus at an address that reaches nothing, before
// the process's first look-up of it: libdbus would otherwise launch a bus of its own for whatever in
// the process asks for one (Qt's accessibility bridge does as the first window shows), and that bus
// (dbus-launch and a dbus-daemon) outlives the process. A bus that runs is left to be used. Called
// before the application object exists.
void leaveNoSessionBusLaunched();

} // namespace zu
