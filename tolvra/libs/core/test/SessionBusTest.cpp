/*
 * Runs the session bus look-up in five made environments and checks that leaveNoSessionBusLaunched
 * changes the address variable only where no bus was found. Each case has a fresh runtime folder,
 * with a listening socket, a plain file or nothing at the name "bus". The look-up is asked before
 * and after the call, and both answers must agree.
 */
#include "zu/SessionBus.h"

#include "zu/testing/ScopedEnv.h"
#include "zu/testing/Scratch.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// A socket listening at the path, as a running bus's is; closed with the object.
class ListeningSocket
{
public:
    // Nothing is thrown on failure: bound stays false, and the caller has to check it.
    explicit ListeningSocket(const std::string& path)
        : descriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The zeroed address keeps its last byte, so the path stays terminated. A path too long
        // for sun_path would be cut silently, and the socket bound at another name.
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        bound = descriptor >= 0 &&
                bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                listen(descriptor, 1) == 0;
    }
    ~ListeningSocket()
    {
        if (descriptor >= 0)
            close(descriptor);
    }
    // A copy would close the same descriptor twice.
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    bool bound = false;

private:
    int descriptor;
};

// A folder of the temporary folder, removed with the object: a socket's path must be short.
class ShortFolder
{
public:
    ShortFolder()
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array. If it
        // fails, path stays empty and the destructor removes nothing.
        char name[] = "/tmp/zu-bus-XXXXXX";
        if (mkdtemp(name))
            path = name;
    }
    ~ShortFolder()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    ShortFolder(const ShortFolder&) = delete;
    ShortFolder& operator=(const ShortFolder&) = delete;

    std::string path;
};

enum class AtTheUserSocket
{
    NOTHING,
    SOCKET,
    FILE,
};

// A bus that runs is found and used; where none runs, libdbus is given an address that reaches
// nothing, so that a look-up for the session bus launches none.
TEST(SessionBus, ABusThatRunsIsUsedAndWhereNoneRunsNoneIsLaunched)
{
    const struct
    {
        const char* name;
        // No value means the variable is unset, a different start from the empty string of the
        // last case.
        std::optional<std::string> address;
        AtTheUserSocket userSocket;
        bool found; // the address stays, or the user socket's is the bus's
        bool noneLaunched;
    } cases[] = {
        {"an address", std::string("unix:path=/run/user/1000/bus"), AtTheUserSocket::NOTHING, true, false},
        {"the user socket", std::nullopt, AtTheUserSocket::SOCKET, true, false},
        {"no bus", std::nullopt, AtTheUserSocket::NOTHING, false, true},
        {"a file at the user socket's name", std::nullopt, AtTheUserSocket::FILE, false, true},
        {"an empty address, which libdbus takes for none", std::string(), AtTheUserSocket::NOTHING, false,
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared before the socket, so destroyed after it: the socket is closed before its
        // folder is removed.
        const ShortFolder runtime;
        ASSERT_FALSE(runtime.path.empty());
        const std::string userSocket = runtime.path + "/bus";
        std::optional<ListeningSocket> socket;
        if (c.userSocket == AtTheUserSocket::SOCKET)
        {
            ASSERT_TRUE(socket.emplace(userSocket).bound) << userSocket;
        }
        if (c.userSocket == AtTheUserSocket::FILE)
            zutest::writeBytes(userSocket, "not a socket");
        const zutest::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address ? c.address->c_str() : nullptr);
        const zutest::ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", runtime.path.c_str());

        const std::optional<std::string> before = zu::sessionBusAddress();
        zu::leaveNoSessionBusLaunched();
        const char* left = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_EQ(before.has_value(), c.found);
        // Where none runs, the variable now holds "disabled:", which the look-up must still report
        // as no bus and not as an address.
        EXPECT_EQ(zu::sessionBusAddress(), before) << "the same bus, or none, after";
        if (c.noneLaunched)
        {
            EXPECT_STREQ(left, "disabled:");
        }
        else
        {
            // For the user socket this expects the variable still unset: the address found there
            // is not written into the environment.
            EXPECT_EQ(left ? std::optional<std::string>(left) : std::nullopt, c.address) << "left as it was";
        }
        if (c.userSocket == AtTheUserSocket::SOCKET)
        {
            EXPECT_EQ(before, "unix:path=" + userSocket);
        }
    }
}

} // namespace
