/*
 * Keeps running totals of named timers and turns them into differences only when writing, so write
 * needs no live timer.
 */
#include "tests/cl_morlund/TimerLog.h"

#include "cvx/Timer.h"
#include "zu/FileWrite.h"

void TimerLog::add(const cvx::Timer* timer, const char* name)
{
    entries.emplace(name, Entry{timer, name, {}});
}

void TimerLog::sample()
{
    for (auto& entry : entries)
        entry.second.samples.push_back(static_cast<int>(entry.second.timer->elapsedUs()));
}

std::string TimerLog::write(const zu::DataFolder& folder, const std::string& name) const
{
    std::string text;
    for (const auto& entry : entries)
    {
        text += entry.first + ' ';
        // Totals of 100, 250 and 400 come out as 100, 150 and 150, the first being counted from
        // zero.
        int previous = 0;
        for (const int sample : entry.second.samples)
        {
            text += std::to_string(sample - previous) + ' ';
            previous = sample;
        }
        text += '\n';
    }
    return zu::appendTo(folder, name, text).error;
}
