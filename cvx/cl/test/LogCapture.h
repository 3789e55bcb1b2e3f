/*
 * Keeps the formatted text of log messages so that a test can search it afterwards, by whole line
 * or by part; construction joins the shared sink list and destruction leaves it.
 */
#pragma once

#include "zu/Log.h"

#include <algorithm>
#include <string>
#include <vector>

// Records every log line of the module while it exists.
class LogCapture : public zu::log::Sink
{
public:
    LogCapture() { zu::log::sinks()->sinks.push_back(this); }
    ~LogCapture() override
    {
        auto& sinks = zu::log::sinks()->sinks;
        // Without this the list would keep a pointer to a destroyed object, and the next message
        // would be written through it.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), this), sinks.end());
    }

    void write(const zu::log::Message& message) override { lines.push_back(message.formatted()); }

    bool contains(const std::string& line) const
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    bool containsPart(const std::string& part) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    std::vector<std::string> lines;
};
