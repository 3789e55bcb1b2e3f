#include "platform/x11/testing/HeldWindowManager.h"

#include "platform/x11/Xcb.h"
#include "zu/testing/Processes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcbext.h>

namespace x11::testing
{

namespace
{

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// When the process started, in clock ticks since the machine's start; 0 when it cannot tell.
unsigned long long startTime(const std::filesystem::path& process)
{
    // The fields after the name, which may hold spaces, from the state on: the start is the 20th.
    const std::string stat = fileText(process / "stat");
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field;
    for (int i = 0; i < 20 && fields >> field; ++i)
    {
    }
    return fields ? std::strtoull(field.c_str(), nullptr, 10) : 0;
}

// The X server of the display as its lock file names it; empty when it cannot tell.
std::filesystem::path displayServer(const std::string& display)
{
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return std::filesystem::path();
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    const std::string server = fileText("/tmp/.X" + number + "-lock");
    const auto first = server.find_first_not_of(' ');
    return first == std::string::npos
               ? std::filesystem::path()
               : std::filesystem::path("/proc") / server.substr(first, server.find('\n') - first);
}

// The window manager's process on this program's display: the display's one manager of those the
// virtual display starts. A manager left from an earlier server of the display's number (stopped
// when a test that held it died) started before the server and is not it.
int windowManagerProcess()
{
    const char* display = std::getenv("DISPLAY");
    if (!display)
        return -1;
    // environ holds the variables each ended by a zero byte.
    const std::string setting = std::string("DISPLAY=") + display + '\0';
    const std::filesystem::path server = displayServer(display);
    const unsigned long long serverStart = server.empty() ? 0 : startTime(server);
    const std::vector<std::string> managers = {"openbox\n", "fluxbox\n", "icewm\n"};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
    {
        const std::string name = entry.path().filename().string();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string comm = fileText(entry.path() / "comm");
        if (std::find(managers.begin(), managers.end(), comm) == managers.end())
            continue;
        const std::string environment = '\0' + fileText(entry.path() / "environ");
        if (environment.find('\0' + setting) != std::string::npos && startTime(entry.path()) >= serverStart)
            return std::stoi(name);
    }
    return -1;
}

// A property of the window, as bytes; empty when it has none of that type.
std::string property(xcb_connection_t* connection, xcb_window_t window, const char* name, xcb_atom_t type)
{
    const xcb_atom_t atom = internAtom(connection, name);
    if (atom == XCB_ATOM_NONE || type == XCB_ATOM_NONE)
        return std::string();
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom, type, 0, 256), nullptr));
    if (!reply || reply->type != type)
        return std::string();
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// True when the server answers a round trip within the time: a manager stopped while it held
// the server grabbed (as it does while it frames a window) leaves every other client waiting.
bool serverAnswers(xcb_connection_t* connection, std::chrono::milliseconds within)
{
    const xcb_get_input_focus_cookie_t asked = xcb_get_input_focus(connection);
    xcb_flush(connection);
    pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + within;
    for (;;)
    {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection, asked.sequence, &reply, &error))
        {
            std::free(reply);
            std::free(error);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection))
            return false;
        poll(&readable, 1, static_cast<int>(left.count()));
    }
}

} // namespace

std::string windowManagerName()
{
    int screenNumber = 0;
    const XcbConnection connection(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get()))
        return std::string();
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return std::string();
    const std::string check =
        property(connection.get(), screens.data->root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    if (check.size() != sizeof(xcb_window_t))
        return std::string();
    xcb_window_t manager = XCB_WINDOW_NONE;
    std::memcpy(&manager, check.data(), sizeof manager);
    return property(connection.get(), manager, "_NET_WM_NAME", internAtom(connection.get(), "UTF8_STRING"));
}

HeldWindowManager::HeldWindowManager()
{
    const int manager = windowManagerProcess();
    int channel[2];
    if (manager <= 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return;
    // The guard waits for a word from this; the end of its channel without one means that the
    // test's process ended holding the manager. The test's process may run threads: safe calls only.
    guard = std::make_unique<zutest::ChildProcess>(
        zutest::SafeCallsOnly{[&channel, manager](const zutest::ParentEnds&)
                              {
                                  ::close(channel[1]);
                                  char word = 0;
                                  ssize_t got;
                                  do
                                      got = ::read(channel[0], &word, 1);
                                  while (got < 0 && errno == EINTR);
                                  if (got != 1)
                                      ::kill(manager, SIGCONT);
                                  return 0;
                              }},
        zutest::besideACase);
    ::close(channel[0]);
    if (guard->pid() <= 0)
    {
        // No guard: the manager is not held, and nobody listens at the channel's other end.
        ::close(channel[1]);
        guard.reset();
        return;
    }
    toGuard = channel[1];
    const XcbConnection connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()))
        return;
    // Stopped while it held the server, the manager runs again until it has let the server go.
    // A loaded machine may take its time to answer: that only costs another stop.
    for (;;)
    {
        if (::kill(manager, SIGSTOP) != 0)
            return;
        if (serverAnswers(connection.get(), std::chrono::seconds(1)))
            break;
        ::kill(manager, SIGCONT);
        if (!serverAnswers(connection.get(), std::chrono::minutes(2)))
            return;
    }
    process = manager;
}

HeldWindowManager::~HeldWindowManager()
{
    if (process > 0)
        ::kill(process, SIGCONT);
    if (toGuard >= 0)
    {
        // A guard gone meanwhile (killed) raises no SIGPIPE here.
        const char letGo = 1;
        while (::send(toGuard, &letGo, 1, MSG_NOSIGNAL) < 0 && errno == EINTR)
        {
        }
        ::close(toGuard);
    }
    if (guard)
        guard->end();
}

std::string HeldWindowManager::cannotHold()
{
    if (windowManagerProcess() > 0)
        return std::string();
    const std::string name = windowManagerName();
    return (name.empty() ? std::string("No window manager runs") : "The window manager " + name + " runs") +
           " on the display, not one of those a test holds still (openbox, fluxbox, icewm)";
}

} // namespace x11::testing
