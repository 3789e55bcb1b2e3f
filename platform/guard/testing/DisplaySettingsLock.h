#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace guard::testing
{

// The X server's screen-saver and DPMS settings are shared by every test that runs on
// one display at the same time: a case that changes them holds this lock while it does.
// The lock is a name of the abstract socket namespace, bound while it is held: it leaves
// no file behind, and goes with its holder however the holder ends.
class DisplaySettingsLock
{
public:
    DisplaySettingsLock()
    {
        const char* display = std::getenv("DISPLAY");
        std::string name = std::string("corvane-display-settings") + (display ? display : "");
        for (char& c : name)
        {
            if (c == '/' || c == ':')
                c = '_';
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A leading zero byte puts the name in the abstract namespace.
        name.copy(address.sun_path + 1, sizeof address.sun_path - 1);
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                                   std::min(name.size(), sizeof address.sun_path - 1));
        for (;;)
        {
            descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (descriptor < 0)
                return;
            if (bind(descriptor, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                listen(descriptor, SOMAXCONN) == 0)
                return;
            const int error = errno;
            close(descriptor);
            descriptor = -1;
            if (error != EADDRINUSE)
                return;
            waitForTheHolder(address, length);
        }
    }

    ~DisplaySettingsLock()
    {
        if (descriptor >= 0)
            close(descriptor);
    }

    DisplaySettingsLock(const DisplaySettingsLock&) = delete;
    DisplaySettingsLock& operator=(const DisplaySettingsLock&) = delete;

private:
    // Connected to the holder, which never accepts, until it lets go: the connection then ends.
    static void waitForTheHolder(const sockaddr_un& address, socklen_t length)
    {
        const int waiting = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (waiting < 0)
            return;
        if (connect(waiting, reinterpret_cast<const sockaddr*>(&address), length) == 0)
        {
            char byte;
            while (read(waiting, &byte, 1) < 0 && errno == EINTR)
            {
            }
        }
        close(waiting);
    }

    int descriptor = -1;
};

} // namespace guard::testing
