/*
 * Works out the byte limit of a run and handles the two ways the count can fail: a charge past the
 * limit throws, a release past the charges records a fault.
 */
#include "engine/files/MemoryBudget.h"

#include "engine/files/RunStop.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace QXE
{

// ceiling * 4 makes the device's quarter equal the ceiling, so only the machine's memory can lower
// the limit.
MemoryBudget::MemoryBudget() : limit(limitFor(ceiling * 4)) {}

unsigned long long MemoryBudget::limitFor(unsigned long long deviceBytes)
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    unsigned long long limit = std::min(ceiling, deviceBytes / 4);
    // sysconf gives -1 for a value it cannot tell, and the machine then sets no bound. With 1 GiB
    // of memory the limit is at most 256 MiB.
    if (pages > 0 && pageSize > 0)
        limit = std::min(limit, static_cast<unsigned long long>(pages) *
                                    static_cast<unsigned long long>(pageSize) / 4);
    return limit;
}

void MemoryBudget::refuse(unsigned long long bytes, const char* what) const
{
    if (!fault_.empty())
        throw RunStop{RunEnd::LimitReached, fault_};
    throw RunStop{RunEnd::LimitReached,
                  "script stopped: " + std::string(what) + " needs " + std::to_string(bytes) +
                      " bytes, past the " + std::to_string(limit) +
                      " bytes one run may keep for its scene in host and device memory together"};
}

void MemoryBudget::releasedPastCharges(unsigned long long bytes)
{
    const std::string text = "memory budget: " + std::to_string(bytes) + " bytes given back, only " +
                             std::to_string(used_) + " are charged";
    std::fprintf(stderr, "%s\n", text.c_str());
    // With NDEBUG defined this vanishes and the code below keeps the first fault; later ones do
    // not replace it.
    assert(!"memory given back past its charges");
    // Nothing is given back: what the holders still hold they give back later.
    if (fault_.empty())
        fault_ = text;
}

} // namespace QXE
