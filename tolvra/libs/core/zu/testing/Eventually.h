#pragma once

#include <chrono>
#include <thread>

namespace zutest
{

// Waits for the condition; false only when a generous watchdog ran out first.
template <typename Condition> bool eventually(Condition condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace zutest
