#pragma once

#include <sys/types.h>

namespace zu::detail
{

// The files whose locks lock files of this process hold, by device and inode: a held file is open,
// so no other file takes its inode meanwhile. One record for the process, whichever module's copy of
// the runtime library holds a lock or asks (zu_process); a file held twice is held until both let go.
void rememberHeldLock(dev_t device, ino_t inode);
void forgetHeldLock(dev_t device, ino_t inode);
bool isHeldLock(dev_t device, ino_t inode);

} // namespace zu::detail
