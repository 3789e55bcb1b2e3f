/*
 * Finds the session bus address in the environment, else at a socket in the user's runtime folder,
 * and can mark the environment as having none.
 */
#include "zu/SessionBus.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace zu
{

namespace
{
const char* const addressVariable = "DBUS_SESSION_BUS_ADDRESS";
// An address of no transport: libdbus fails to connect to it at once, launching nothing.
const char* const noBus = "disabled:";
} // namespace

std::optional<std::string> sessionBusAddress()
{
    if (const char* address = std::getenv(addressVariable); address && *address)
    {
        // The mark set by leaveNoSessionBusLaunched reads as no bus, even if a socket appears
        // later.
        if (std::strcmp(address, noBus) == 0)
            return std::nullopt;
        return std::string(address);
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return std::nullopt;
    const std::string socketPath = std::string(runtime) + "/bus";
    struct stat info = {};
    if (::stat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::nullopt;
    return "unix:path=" + socketPath;
}

// Changes the environment of the whole process, which child processes inherit, so call it before
// other threads use the environment.
void leaveNoSessionBusLaunched()
{
    if (!sessionBusAddress())
        ::setenv(addressVariable, noBus, 1);
}

} // namespace zu
