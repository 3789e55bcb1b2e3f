/*
 * Makes one mutex at the first call and never frees it.
 */
#include "src/LogFallback.h"

namespace zu::log
{

std::mutex& fallbackMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

} // namespace zu::log
