// Preloaded into the processes of a case (LD_PRELOAD), flock as a user's home on the network takes
// it, so that the cases that take locks run as they would there:
// - CORVANE_LOCKS_NFS: as the Linux NFS client, which takes flock as a byte-range lock on the
//   server: an exclusive lock needs the descriptor open for writing and a shared one open for
//   reading, EBADF otherwise; a folder's descriptor is never open for writing.
// - CORVANE_LOCKS_NONE: as a mount without its lock service (NFS without lockd): every lock fails
//   with ENOLCK.
// Every process of the case loads it, the shell that starts the case too: it needs the C library
// alone.

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

namespace
{

using Flock = int (*)(int, int);

Flock systemFlock()
{
    static const Flock found = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    return found;
}

// Whether the rule lets the descriptor take a lock of that kind; errno says why not.
bool allowed([[maybe_unused]] int descriptor, [[maybe_unused]] int kind)
{
#if defined(CORVANE_LOCKS_NONE)
    errno = ENOLCK;
    return false;
#elif defined(CORVANE_LOCKS_NFS)
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0)
        return false;
    const int access = flags & O_ACCMODE;
    const bool open =
        kind == LOCK_EX ? access == O_WRONLY || access == O_RDWR : access == O_RDONLY || access == O_RDWR;
    if (!open)
        errno = EBADF;
    return open;
#else
#error "a rule of locks: CORVANE_LOCKS_NFS or CORVANE_LOCKS_NONE"
#endif
}

} // namespace

extern "C" int flock(int descriptor, int operation)
{
    const int kind = operation & (LOCK_SH | LOCK_EX);
    if (kind != 0 && !allowed(descriptor, kind))
        return -1;
    const Flock next = systemFlock();
    if (!next)
    {
        errno = ENOSYS;
        return -1;
    }
    return next(descriptor, operation);
}
