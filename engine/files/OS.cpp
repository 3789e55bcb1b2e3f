#include "engine/files/OS.h"

#include "engine/files/OSImpl.h"

#include <cstdarg>
#include <cstdio>

namespace QXE
{

OS* currentOS = nullptr;

OS::~OS() = default;

// Linux timers already run at millisecond resolution: there is no period to raise or restore.
OS* createOS(const char* deviceName)
{
    return new OSImpl(deviceName);
}

void releaseOS(OS** holder)
{
    if (!holder)
        return;
    delete *holder;
    *holder = nullptr;
}

void note(const char* format, ...)
{
    if (!currentOS)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    currentOS->log("%s", line);
}

bool running()
{
    return !currentOS || currentOS->isRunning();
}

} // namespace QXE
