#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace zutest
{

// The tests' one watchdog against a hang, made before the work it watches: when the work has not
// ended within the time (a generous one, never a bound on a loaded machine's pace), fire runs on
// the watchdog's own thread, once, or with a repeat again at each repeat until the work has ended
// (a FIFO's other end opened until the open that waits for it goes on).
class Watchdog
{
public:
    Watchdog(std::chrono::milliseconds time, std::function<void()> fire,
             std::chrono::milliseconds repeat = std::chrono::milliseconds::zero())
        : watcher_([this, time, fire = std::move(fire), repeat] { watch(time, fire, repeat); })
    {
    }
    ~Watchdog() { ended(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The work has ended: the watch ends. True when it ended in time (fire never ran).
    bool ended()
    {
        {
            std::lock_guard<std::mutex> held(lock_);
            ended_ = true;
        }
        changed_.notify_one();
        if (watcher_.joinable())
            watcher_.join();
        return !fired_;
    }

private:
    void watch(std::chrono::milliseconds time, const std::function<void()>& fire,
               std::chrono::milliseconds repeat)
    {
        std::unique_lock<std::mutex> held(lock_);
        if (changed_.wait_for(held, time, [this] { return ended_; }))
            return;
        fired_ = true;
        do
        {
            held.unlock();
            fire();
            held.lock();
        } while (repeat.count() > 0 && !changed_.wait_for(held, repeat, [this] { return ended_; }));
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;
    bool fired_ = false;
    // Last: it starts once the rest is made.
    std::thread watcher_;
};

} // namespace zutest
