#pragma once

#include <chrono>
#include <thread>

namespace zutest
{

// Between two looks at a condition: a case goes on soon after it holds, and a look that reads a
// file, a process's state or a thread's flag costs next to nothing at twenty a second.
constexpr std::chrono::milliseconds betweenLooks(50);
// Between two looks that each start a program (xwininfo listing a display's windows), which costs a
// loaded machine a process's start each time.
constexpr std::chrono::milliseconds betweenProgramStarts(250);

// Waits for the condition, looked at again after each interval; false only when a generous
// watchdog ran out first.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds interval = betweenLooks)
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
