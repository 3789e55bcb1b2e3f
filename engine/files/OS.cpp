#include "engine/files/OS.h"

#include "engine/files/OSImpl.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace QXE
{

OS* currentOS = nullptr;

OS::~OS() = default;

namespace
{

// Every OS that createOS made and releaseOS has not yet ended; callers hold plain pointers.
std::mutex madeMutex;
std::vector<std::unique_ptr<OS>> made;

} // namespace

// Linux timers already run at millisecond resolution: there is no period to raise or restore.
OS* createOS(const char* deviceName)
{
    const std::lock_guard<std::mutex> lock(madeMutex);
    made.push_back(std::make_unique<OSImpl>(deviceName));
    return made.back().get();
}

void releaseOS(OS** holder)
{
    if (!holder)
        return;
    std::unique_ptr<OS> ended;
    {
        const std::lock_guard<std::mutex> lock(madeMutex);
        const auto entry =
            std::find_if(made.begin(), made.end(),
                         [holder](const std::unique_ptr<OS>& os) { return os.get() == *holder; });
        if (entry != made.end())
        {
            ended = std::move(*entry);
            made.erase(entry);
        }
    }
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
