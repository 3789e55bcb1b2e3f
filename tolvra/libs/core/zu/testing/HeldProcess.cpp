#include "zu/testing/HeldProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zutest
{

namespace
{

bool writeFile(const char* path, const std::string& text)
{
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool written = descriptor >= 0 && detail::writeAll(descriptor, text);
    if (descriptor >= 0)
        ::close(descriptor);
    return written;
}

// This process in a pid namespace of its own for its next child (and a user namespace first when
// the first try is not allowed, mapping the user to itself). Empty, or why not.
std::string leavePidNamespace()
{
    if (unshare(CLONE_NEWPID) == 0)
        return "";
    const uid_t user = getuid();
    const gid_t group = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0)
        return std::string("no pid namespace can be made here: ") + std::strerror(errno);
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1") ||
        !writeFile("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1"))
        return std::string("the user namespace takes no map of this user: ") + std::strerror(errno);
    return "";
}

// Runs work in a pid namespace of its own as the process with the id idThere; the namespace's
// first process, which ends it when it ends, makes it. 0, or why not told to the parent.
int inOwnPidNamespace(pid_t idThere, const ParentEnds& parent, const std::function<int()>& work)
{
    const std::string refused = leavePidNamespace();
    if (!refused.empty())
    {
        parent.say(refused + "\n");
        return 0;
    }
    const pid_t first = fork();
    if (first == 0)
    {
        if (!writeFile("/proc/sys/kernel/ns_last_pid", std::to_string(idThere - 1)))
            _exit(3);
        const pid_t writer = fork();
        if (writer == 0)
            _exit(getpid() == idThere ? work() : 4);
        int status = 0;
        waitpid(writer, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 5);
    }
    int status = 0;
    waitpid(first, &status, 0);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        parent.say("the process in the namespace could not take its id (status " + std::to_string(status) +
                   ")\n");
    return 0;
}

} // namespace

pid_t endedProcess()
{
    ChildProcess child(SafeCallsOnly{[](const ParentEnds&) { return 0; }});
    child.end();
    return child.pid();
}

HeldProcess::HeldProcess(Ids ids, const std::function<void()>& begin, const std::function<std::string()>& end)
    : process_(
          [ids, idThere = ids == Ids::OWN_PID_NAMESPACE ? endedProcess() : 0, &begin,
           &end](const ParentEnds& parent)
          {
              // Runs begin and end in this process, talking with the parent.
              const auto work = [&]
              {
                  begin();
                  parent.say("ready\n");
                  // A line, not the pipe's end: a process forked later may hold a copy of its write
                  // end.
                  parent.nextLine();
                  parent.say(end());
                  return 0;
              };
              if (ids == Ids::THIS_NAMESPACE)
                  return work();
              return inOwnPidNamespace(idThere, parent, work);
          })
{
    if (process_.pid() <= 0)
    {
        unavailable_ = process_.end().why;
        return;
    }
    const std::string said = process_.nextLine();
    if (said != "ready")
        unavailable_ = said.empty() ? "the process ended at once: " + process_.end().why : said;
}

std::string HeldProcess::finish()
{
    process_.tell("go");
    return process_.end().said;
}

} // namespace zutest
