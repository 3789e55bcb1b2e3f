#pragma once

#include <fstream>
#include <string>
#include <sys/types.h>

namespace zutest
{

// True while the signal, sent to the process, waits for it to take it (its status's ShdPnd): a
// program that reads its signals has not read it yet. A second one sent meanwhile would be one.
inline bool signalWaiting(pid_t process, int signal)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("ShdPnd:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

} // namespace zutest
