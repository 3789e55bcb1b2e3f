#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace corvane::server
{

// A request the server turns away for now rather than let it pile up.
class ServerBusy : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Password hashes (long on purpose) run a few at a time, so that a flood of them never takes
// every core from the server's other work. A hash that finds no place free is turned away as busy
// at once: nothing waits for a place inside a server worker, where a flood of waiting hashes
// would hold every worker. Logins go before registrations: once a login has been turned away, a
// registration is too until no login has been for loginPrecedence. A login from an address its
// name logged in from (the owner's) has one place more, which no other hash takes, so a flood of
// guesses or registrations never shuts the owner out.
class HashGate
{
public:
    using Clock = std::chrono::steady_clock;
    // What the precedence of logins is timed by; tests set their own.
    using Now = std::function<Clock::time_point()>;

    enum class Kind
    {
        OwnerLogin,
        Login,
        Registration
    };
    struct Limits
    {
        unsigned concurrent = 1;
        std::chrono::milliseconds loginPrecedence{1000};
        // The cores this process may run on less one, at least one.
        static Limits forThisMachine();
    };

    explicit HashGate(Limits limits, Now now = Clock::now) : limits(limits), now(std::move(now)) {}

    // Runs job in a free place; throws ServerBusy when none is free.
    template <typename Job> auto run(Kind kind, Job job)
    {
        Place place(*this, kind);
        return job();
    }

    // A place held until it goes; taking it throws ServerBusy when none is free.
    class Place
    {
    public:
        Place(HashGate& gate, Kind kind) : gate(gate) { gate.enter(kind); }
        ~Place() { gate.leave(); }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        HashGate& gate;
    };

    // Logins turned away so far, for tests to wait on.
    unsigned loginsTurnedAway() const;

private:
    void enter(Kind kind);
    void leave();

    const Limits limits;
    const Now now;
    mutable std::mutex mutex;
    unsigned running = 0;
    unsigned turnedAway = 0;
    Clock::time_point lastTurnedAway;
};

} // namespace corvane::server
