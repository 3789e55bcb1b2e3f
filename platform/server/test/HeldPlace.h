#pragma once

#include "platform/server/HashGate.h"

#include <condition_variable>
#include <future>
#include <mutex>

namespace corvane::server::test
{

// A place of the gate held by a job on a thread of its own until released.
class HeldPlace
{
public:
    HeldPlace(HashGate& gate, HashGate::Kind kind)
    {
        holder = std::async(std::launch::async,
                            [this, &gate, kind]
                            {
                                try
                                {
                                    gate.run(kind, [this] { hold(); });
                                }
                                catch (...)
                                {
                                    std::lock_guard<std::mutex> lock(mutex);
                                    refused = true;
                                    changed.notify_all();
                                    throw;
                                }
                            });
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return holding || refused; });
        // A place that could not be taken throws its ServerBusy here.
        if (refused)
        {
            lock.unlock();
            holder.get();
        }
    }
    ~HeldPlace() { release(); }
    // Returns once the place is free again.
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        }
        if (holder.valid())
            holder.get();
    }

private:
    void hold()
    {
        std::unique_lock<std::mutex> lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool refused = false;
    bool released = false;
    std::future<void> holder;
};

} // namespace corvane::server::test
