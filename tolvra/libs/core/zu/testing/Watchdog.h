#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace zutest
{

// The tests' one watchdog against a hang, made before the work it watches: when the work has not
// ended within the time (a generous one, never a bound on a loaded machine's pace), fire runs on
// the watchdog's own thread, once, or with a repeat again at each repeat until the work has ended
// (a FIFO's other end opened until the open that waits for it goes on). Made, its thread waits and
// holds nothing, so that a process the work forks meets no lock it took (a ChildProcess's watchdog
// runs while the case forks the next).
class Watchdog
{
public:
    Watchdog(std::chrono::milliseconds time, std::function<void()> fire,
             std::chrono::milliseconds repeat = std::chrono::milliseconds::zero());
    ~Watchdog() { ended(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The work has ended: the watch ends. True when it ended in time (fire never ran).
    bool ended();

    // Whether the thread of this process with the id given is a watchdog's, which a fork of the
    // process does not meet holding a lock: it waits, fires at a hang, or has ended (its task may
    // outlast the join for a moment). The ids of tasks gone are forgotten.
    static bool isWatchdogThread(pid_t thread);

private:
    void watch(std::chrono::milliseconds time, const std::function<void()>& fire,
               std::chrono::milliseconds repeat);

    std::mutex lock_;
    std::condition_variable changed_;
    bool watching_ = false;
    bool ended_ = false;
    bool fired_ = false;
    // Last: it starts once the rest is made.
    std::thread watcher_;
};

} // namespace zutest
