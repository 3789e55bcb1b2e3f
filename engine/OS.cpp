#include "engine/OS.h"

#include "engine/OSImpl.h"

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

} // namespace QXE
