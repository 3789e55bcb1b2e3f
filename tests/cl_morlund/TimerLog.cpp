#include "tests/cl_morlund/TimerLog.h"

#include "cvx/Timer.h"

#include <fstream>

void TimerLog::add(const cvx::Timer* timer, const char* name)
{
    entries.emplace(name, Entry{timer, name, {}});
}

void TimerLog::sample()
{
    for (auto& entry : entries)
        entry.second.samples.push_back(static_cast<int>(entry.second.timer->elapsedUs()));
}

void TimerLog::write(const char* path) const
{
    std::ofstream file(path, std::ios::app);
    if (!file)
        return;
    for (const auto& entry : entries)
    {
        file << entry.first << ' ';
        int previous = 0;
        for (const int sample : entry.second.samples)
        {
            file << sample - previous << ' ';
            previous = sample;
        }
        file << '\n';
    }
}
