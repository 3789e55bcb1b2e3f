#include "engine/files/OSImpl.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace QXE
{

namespace
{

constexpr double nanosecondsPerSecond = 1e9;

// The first number of a one-value file, or false when it does not read.
bool readNumber(const std::string& path, std::uint64_t& value)
{
    std::ifstream in(path);
    return static_cast<bool>(in >> value);
}

std::string readWord(const std::string& path)
{
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(dir);
    // Directory order is arbitrary; "the last battery" must mean the same one every time.
    std::sort(names.begin(), names.end());
    return names;
}

// Remaining and full charge of one battery, in the energy unit when it reports one, else in
// the charge unit.
bool readBattery(const std::string& folder, std::uint64_t& remaining, std::uint64_t& full)
{
    if (readWord(folder + "/type") != "Battery")
        return false;
    if (readNumber(folder + "/energy_now", remaining) && readNumber(folder + "/energy_full", full))
        return true;
    return readNumber(folder + "/charge_now", remaining) && readNumber(folder + "/charge_full", full);
}

} // namespace

OSImpl::OSImpl(const char* name, const std::string& systemRoot)
    : root(systemRoot.empty() || systemRoot.back() != '/' ? systemRoot + "/" : systemRoot)
{
    // The monotonic clock counts nanoseconds.
    secondsPerTick = 1.0 / nanosecondsPerSecond;
    std::snprintf(deviceName, sizeof deviceName, "%s", name ? name : "");
}

int OSImpl::getProcessorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 0;
}

void OSImpl::sleep(unsigned int milliseconds)
{
    timespec wait{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR)
    {
    }
}

double OSImpl::getTimeMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double ticks =
        static_cast<double>(now.tv_sec) * nanosecondsPerSecond + static_cast<double>(now.tv_nsec);
    return ticks * secondsPerTick * 1000.0;
}

double OSImpl::getBatteryLevel()
{
    // Both all bits set: no battery reads as full. The last battery that answers wins.
    std::uint32_t remaining = 0xFFFFFFFFu;
    std::uint32_t full = 0xFFFFFFFFu;
    const std::string supplies = root + "sys/class/power_supply/";
    for (const std::string& name : entriesOf(supplies))
    {
        std::uint64_t now = 0;
        std::uint64_t capacity = 0;
        if (!readBattery(supplies + name, now, capacity) || capacity == 0)
            continue;
        remaining = static_cast<std::uint32_t>(now);
        full = static_cast<std::uint32_t>(capacity);
    }
    return static_cast<double>(static_cast<float>(remaining) / static_cast<float>(full));
}

int OSImpl::getFreeMemoryMB()
{
    std::ifstream in(root + "proc/meminfo");
    std::string line;
    int megabytes = -1;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t kilobytes = 0;
        if (fields >> key >> kilobytes && key == "MemAvailable:")
        {
            megabytes = static_cast<int>((kilobytes * 1024) >> 20);
            break;
        }
    }
    log("Total free memory in MB: %d", megabytes);
    return megabytes;
}

} // namespace QXE
