#pragma once

#include <map>
#include <string>
#include <vector>

namespace cvx
{
class Timer;
}

namespace zu
{
class DataFolder;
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
    // blank, to name below folder through the confined write: never through a link or a second
    // name, never into a FIFO or anything but a regular file. Why it could not be written, or empty.
    std::string write(const zu::DataFolder& folder, const std::string& name) const;

    std::map<std::string, Entry> entries;
};
