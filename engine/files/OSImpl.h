#pragma once

#include "engine/files/OS.h"

#include <string>

namespace QXE
{

// The operating-system object on Linux. Engine notes are discarded. The machine's facts are
// read below a file-system root so tests can hand it a tree of their own.
class OSImpl : public OS
{
public:
    static constexpr int deviceNameCapacity = 2048;

    explicit OSImpl(const char* deviceName, const std::string& systemRoot = "/");

    int getProcessorCount() override;
    void sleep(unsigned int milliseconds) override;
    double getTimeMs() override;
    const char* getDeviceName() override { return deviceName; }
    void reservedHookA() override {}
    void log(const char*, ...) override {}
    double getBatteryLevel() override;
    double reservedRealQuery() override { return 1.0; }
    void setRealOption(double value) override { realOption = value; }
    void setIntegerOption(bool value) override { integerOption = value; }
    bool getIntegerOption() override { return integerOption; }
    int getFreeMemoryMB() override;

private:
    std::string root;
    double secondsPerTick;
    char deviceName[deviceNameCapacity];
    bool integerOption = false;
    double realOption = 0.0;
};

} // namespace QXE
