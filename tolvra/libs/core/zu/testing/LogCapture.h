/*
 * Registers itself in the log's shared list of sinks on construction and leaves it on destruction,
 * both under that list's mutex. In between, each message handed to write() is kept as formatted
 * text, which the queries search without taking a lock.
 */
#pragma once

#include "zu/Log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

// For tests: collects the lines the module's log writes while it exists.
class LogCapture : public zu::log::Sink
{
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> lock(*zu::log::sinks()->mutex);
        zu::log::sinks()->sinks.push_back(this);
    }
    ~LogCapture() override
    {
        std::lock_guard<std::mutex> lock(*zu::log::sinks()->mutex);
        auto& sinks = zu::log::sinks()->sinks;
        sinks.erase(std::remove(sinks.begin(), sinks.end(), this), sinks.end());
    }

    void write(const zu::log::Message& message) override { lines.push_back(message.formatted()); }

    // The whole formatted line must be equal; containsPart() takes a fragment.
    bool contains(const std::string& line) const
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool containsPart(const std::string& part) const { return countContaining(part) > 0; }
    // Counts lines, not occurrences: "a" in the one line "a a" gives 1.
    size_t countContaining(const std::string& part) const
    {
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                                 [&](const std::string& line)
                                                 { return line.find(part) != std::string::npos; }));
    }

    std::vector<std::string> lines;
};
