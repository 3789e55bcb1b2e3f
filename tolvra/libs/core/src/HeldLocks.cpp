#include "src/HeldLocks.h"

#include <mutex>
#include <set>
#include <utility>

namespace zu::detail
{

namespace
{

using LockedFile = std::pair<dev_t, ino_t>;

// Never destroyed: a lock file of static storage (the client's instance lock) lets go at the exit,
// after statics made later than it are gone.
std::mutex& heldMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::multiset<LockedFile>& heldFiles()
{
    static auto* files = new std::multiset<LockedFile>;
    return *files;
}

} // namespace

void rememberHeldLock(dev_t device, ino_t inode)
{
    const std::lock_guard<std::mutex> guard(heldMutex());
    heldFiles().insert({device, inode});
}

void forgetHeldLock(dev_t device, ino_t inode)
{
    const std::lock_guard<std::mutex> guard(heldMutex());
    const auto found = heldFiles().find({device, inode});
    if (found != heldFiles().end())
        heldFiles().erase(found);
}

bool isHeldLock(dev_t device, ino_t inode)
{
    const std::lock_guard<std::mutex> guard(heldMutex());
    return heldFiles().count({device, inode}) > 0;
}

} // namespace zu::detail
