#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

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
             std::chrono::milliseconds repeat = std::chrono::milliseconds::zero())
        : watcher_([this, time, fire = std::move(fire), repeat] { watch(time, fire, repeat); })
    {
        std::unique_lock<std::mutex> held(lock_);
        changed_.wait(held, [this] { return watching_; });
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
        changed_.notify_all();
        if (watcher_.joinable())
            watcher_.join();
        return !fired_;
    }

    // Whether the thread of this process with the id given is a watchdog's, which a fork of the
    // process does not meet holding a lock: it waits, fires at a hang, or has ended (its task may
    // outlast the join for a moment). The ids of tasks gone are forgotten.
    static bool isWatchdogThread(pid_t thread)
    {
        const std::lock_guard<std::mutex> held(threadsLock());
        std::set<pid_t>& ids = threadIds();
        for (auto id = ids.begin(); id != ids.end();)
        {
            struct stat task;
            id = ::stat(("/proc/self/task/" + std::to_string(*id)).c_str(), &task) != 0 ? ids.erase(id)
                                                                                        : std::next(id);
        }
        return ids.count(thread) > 0;
    }

private:
    static std::mutex& threadsLock()
    {
        static std::mutex lock;
        return lock;
    }

    static std::set<pid_t>& threadIds()
    {
        static std::set<pid_t> ids;
        return ids;
    }

    void watch(std::chrono::milliseconds time, const std::function<void()>& fire,
               std::chrono::milliseconds repeat)
    {
        {
            const std::lock_guard<std::mutex> held(threadsLock());
            threadIds().insert(gettid());
        }
        std::unique_lock<std::mutex> held(lock_);
        watching_ = true;
        changed_.notify_all();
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
    bool watching_ = false;
    bool ended_ = false;
    bool fired_ = false;
    // Last: it starts once the rest is made.
    std::thread watcher_;
};

} // namespace zutest
