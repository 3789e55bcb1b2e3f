#pragma once

#include <memory>
#include <string>

namespace zutest
{
class ChildProcess;
}

// For tests that need the display's window manager to pass the focus on no more, as a loaded
// machine may hold it.
namespace x11::testing
{

// The name the display's window manager gives itself (_NET_WM_NAME of its check window, as
// "Fluxbox"); empty without one.
std::string windowManagerName();

// The display's window manager held still (stopped), and let go when this goes: meanwhile nobody
// passes the focus on. A process of its own (a zutest::ChildProcess, which outlives the test's
// process) lets the manager go when the test's process ends without doing so (a crash, a watchdog's
// kill), so that a failure never leaves the display, a developer's desktop perhaps, without its
// manager.
class HeldWindowManager
{
public:
    HeldWindowManager();
    ~HeldWindowManager();
    HeldWindowManager(const HeldWindowManager&) = delete;
    HeldWindowManager& operator=(const HeldWindowManager&) = delete;

    bool held() const { return process > 0; }

    // Empty when the display's manager is one this holds (openbox, fluxbox or icewm, those the
    // virtual display starts); otherwise a line naming the manager, for a test to skip with.
    static std::string cannotHold();

private:
    int process = -1;
    std::unique_ptr<zutest::ChildProcess> guard;
    int toGuard = -1;
};

} // namespace x11::testing
