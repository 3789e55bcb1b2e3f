#include "platform/server/HashGate.h"

#include <algorithm>
#include <sched.h>

namespace corvane::server
{

HashGate::Limits HashGate::Limits::forThisMachine()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    Limits limits;
    limits.concurrent = static_cast<unsigned>(std::max(1, cores - 1));
    return limits;
}

void HashGate::enter(Kind kind)
{
    std::unique_lock<std::mutex> lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + limits.queueDeadline;
    const bool login = kind == Kind::Login;
    waitingLogins += login ? 1 : 0;
    const bool entered = freed.wait_until(
        lock, deadline, [&] { return running < limits.concurrent && (login || waitingLogins == 0); });
    waitingLogins -= login ? 1 : 0;
    if (!entered)
    {
        // A registration held back for this login may go now.
        freed.notify_all();
        throw ServerBusy("the server is busy; try again in a moment");
    }
    ++running;
}

void HashGate::leave()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        --running;
    }
    freed.notify_all();
}

} // namespace corvane::server
