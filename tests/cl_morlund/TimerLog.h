#pragma once

#include <map>
#include <string>
#include <vector>

namespace cvx
{
class Timer;
}

// Named timer samples, written as per-sample increments to a text file.
class TimerLog
{
public:
    struct Entry
    {
        const cvx::Timer* timer = nullptr;
        std::string name;
        std::vector<int> samples;
    };

    // A name already present keeps its entry.
    void add(const cvx::Timer* timer, const char* name);
    // Appends every timer's accumulated microseconds to its samples.
    void sample();
    // Appends one line per entry, in name order: the name, a blank, then each increment and a
    // blank. A file that cannot be opened is skipped silently.
    void write(const char* path) const;

    std::map<std::string, Entry> entries;
};
