#pragma once

#include <fstream>
#include <string>

namespace morlundrun
{

// The most memory this process has held, from the kernel's own count.
inline long long peakMemoryBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer's shadow memory and quarantine come on top of what the run keeps.
constexpr long long peakBound = 2000LL * 1000 * 1000;
#else
constexpr long long peakBound = 1000LL * 1000 * 1000;
#endif

} // namespace morlundrun
