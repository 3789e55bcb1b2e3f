#pragma once

#include <chrono>
#include <thread>

namespace zutest
{

// Waits for the condition, looked at again after each interval (longer for one that costs a
// program's start); false only when a generous watchdog ran out first.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds interval = std::chrono::milliseconds(2))
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

} // namespace zutest
