#pragma once

#include <chrono>
#include <condition_variable>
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
// every core from the server's other work; one that cannot start within the queue deadline is
// turned away as busy instead of waiting. A waiting login goes before a waiting registration.
class HashGate
{
public:
    enum class Kind
    {
        Login,
        Registration
    };
    struct Limits
    {
        unsigned concurrent = 1;
        std::chrono::milliseconds queueDeadline{1000};
        // The cores this process may run on less one, at least one.
        static Limits forThisMachine();
    };

    explicit HashGate(Limits limits) : limits(limits) {}

    // Runs job once a place is free; throws ServerBusy when none came within the deadline.
    template <typename Job> auto run(Kind kind, Job job)
    {
        Place place(*this, kind);
        return job();
    }

private:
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

    void enter(Kind kind);
    void leave();

    const Limits limits;
    std::mutex mutex;
    std::condition_variable freed;
    unsigned running = 0;
    unsigned waitingLogins = 0;
};

} // namespace corvane::server
