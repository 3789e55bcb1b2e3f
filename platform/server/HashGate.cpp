/*
 * Counts running hashes under one mutex and either admits another at once or throws ServerBusy;
 * Place pairs each successful enter with a leave.
 */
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
    std::lock_guard<std::mutex> lock(mutex);
    const auto at = now();
    const bool login = kind != Kind::Registration;
    // On 4 cores concurrent is 3: an owner's login enters while running is below 4, other hashes
    // only below 3.
    const unsigned places = limits.concurrent + (kind == Kind::OwnerLogin ? 1 : 0);
    const bool loginsTurnedAwayLately = turnedAway > 0 && at < lastTurnedAway + limits.loginPrecedence;
    if (running < places && (login || !loginsTurnedAwayLately))
    {
        ++running;
        return;
    }
    if (login)
    {
        ++turnedAway;
        lastTurnedAway = at;
    }
    // A throw leaves running as it was, and the unfinished Place runs no destructor.
    throw ServerBusy("the server is busy; try again in a moment");
}

void HashGate::leave()
{
    std::lock_guard<std::mutex> lock(mutex);
    --running;
}

unsigned HashGate::loginsTurnedAway() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return turnedAway;
}

} // namespace corvane::server
