#include "tests/cl_morlund/TimerLog.h"

#include "cvx/Timer.h"
#include "engine/files/ConfinedOpen.h"

#include <cerrno>
#include <unistd.h>

void TimerLog::add(const cvx::Timer* timer, const char* name)
{
    entries.emplace(name, Entry{timer, name, {}});
}

void TimerLog::sample()
{
    for (auto& entry : entries)
        entry.second.samples.push_back(static_cast<int>(entry.second.timer->elapsedUs()));
}

void TimerLog::write(const QXE::DataFolder& folder, const std::string& name) const
{
    std::string text;
    for (const auto& entry : entries)
    {
        text += entry.first + ' ';
        int previous = 0;
        for (const int sample : entry.second.samples)
        {
            text += std::to_string(sample - previous) + ' ';
            previous = sample;
        }
        text += '\n';
    }
    QXE::ConfinedWrite file(folder, name, QXE::ConfinedWrite::APPEND);
    if (file.outcome != QXE::Confinement::OPENED)
        return;
    for (std::size_t written = 0; written < text.size();)
    {
        const ssize_t count = ::write(file.descriptor.get(), text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += static_cast<std::size_t>(count);
    }
}
