#include "zu/testing/Watchdog.h"

#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zutest
{

namespace
{

std::mutex& threadsLock()
{
    static std::mutex lock;
    return lock;
}

// The ids of the watchdogs' threads.
std::set<pid_t>& threadIds()
{
    static std::set<pid_t> ids;
    return ids;
}

} // namespace

Watchdog::Watchdog(std::chrono::milliseconds time, std::function<void()> fire,
                   std::chrono::milliseconds repeat)
    : watcher_([this, time, fire = std::move(fire), repeat] { watch(time, fire, repeat); })
{
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait(held, [this] { return watching_; });
}

bool Watchdog::ended()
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

bool Watchdog::isWatchdogThread(pid_t thread)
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

void Watchdog::watch(std::chrono::milliseconds time, const std::function<void()>& fire,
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

} // namespace zutest
