/*
 * Forks a child joined to this process by three pipes, and follows it with waits until its end is
 * taken. hasEnded and awaitChange look with WNOWAIT, so the change stays for take to collect; once
 * take has collected an end, running() is false and signal sends nothing more to that id.
 * threadsRunning stands apart: it reads /proc to tell whether other threads make a fork of this
 * process unfit for general work.
 */
#include "zu/testing/StartedChild.h"

#include "zu/testing/Watchdog.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zutest
{

namespace detail
{

namespace
{

// Calls call again while a signal interrupts it; false when it fails otherwise.
template <typename Call> bool retried(const Call& call)
{
    while (call() != 0)
        if (errno != EINTR)
            return false;
    return true;
}

} // namespace

std::string StartedChild::start(const InChild& inChild, Group group)
{
    int said[2];
    int told[2];
    int thrown[2];
    if (pipe2(said, O_CLOEXEC) != 0 || pipe2(told, O_CLOEXEC) != 0 || pipe2(thrown, O_CLOEXEC) != 0)
        return std::string("no pipe: ") + std::strerror(errno);
    pid_ = ::fork();
    if (pid_ == 0)
    {
        if (group == Group::OWN)
            setpgid(0, 0);
        ::close(said[0]);
        ::close(told[1]);
        ::close(thrown[0]);
        inChild(ParentEnds{said[1], told[0]}, thrown[1]);
        // Unlike exit, this runs none of the exit handlers and flushes none of the stdio buffers
        // copied from the parent.
        _exit(EXIT_FAILURE);
    }
    ::close(said[1]);
    ::close(told[0]);
    ::close(thrown[1]);
    // Stored before the check for a failed fork, so that forget closes them in that case too.
    said_ = said[0];
    told_ = told[1];
    thrown_ = thrown[0];
    if (pid_ < 0)
        return std::string("no process: ") + std::strerror(errno);
    // Also here: a kill of the group may come before the child has run a line. A group made here
    // would keep the child from making its session.
    if (group == Group::OWN)
        setpgid(pid_, pid_);
    return "";
}

void StartedChild::forget()
{
    // Each descriptor becomes -1, so a second call, as from the destructor, closes nothing twice.
    for (int* descriptor : {&said_, &told_, &thrown_})
    {
        if (*descriptor >= 0)
            ::close(*descriptor);
        *descriptor = -1;
    }
    pid_ = -1;
}

bool StartedChild::hasEnded() const
{
    if (!running())
        return true;
    siginfo_t change = {};
    // waitid also returns 0 when nothing has changed; the zeroed si_pid then stays 0 and differs
    // from pid_.
    return waitid(P_PID, pid_, &change, WEXITED | WNOHANG | WNOWAIT) == 0 && change.si_pid == pid_;
}

bool StartedChild::tell(const std::string& line) const
{
    return told_ >= 0 && writeAll(told_, line + "\n");
}

void StartedChild::closeTold()
{
    if (told_ >= 0)
        ::close(told_);
    told_ = -1;
}

bool StartedChild::awaitChange(bool& ends) const
{
    siginfo_t change = {};
    if (!running() || !retried([&] { return waitid(P_PID, pid_, &change, WEXITED | WNOWAIT); }))
        return false;
    // A traced child's stop is reported even without WSTOPPED, as CLD_TRAPPED, which leaves ends
    // false.
    ends = change.si_code == CLD_EXITED || change.si_code == CLD_KILLED || change.si_code == CLD_DUMPED;
    return true;
}

int StartedChild::take()
{
    int status = 0;
    if (!running() || !retried([&] { return waitpid(pid_, &status, 0) == pid_ ? 0 : -1; }))
        return -1;
    // A stop leaves reaped_ false: the child still exists, and its id may still be signalled.
    if (WIFEXITED(status) || WIFSIGNALED(status))
    {
        reaped_ = true;
        endStatus_ = status;
    }
    return status;
}

bool StartedChild::signal(int signal) const
{
    return running() && ::kill(pid_, signal) == 0;
}

bool StartedChild::pause()
{
    siginfo_t change = {};
    // Waiting for WEXITED too keeps this from blocking when the child ends instead of stopping;
    // WNOWAIT then leaves that end for take.
    if (!signal(SIGSTOP) ||
        !retried([&] { return waitid(P_PID, pid_, &change, WSTOPPED | WEXITED | WNOWAIT); }) ||
        change.si_code != CLD_STOPPED)
        return false;
    // The stop taken, so that a wait after it tells what follows.
    return retried([&] { return waitid(P_PID, pid_, &change, WSTOPPED); });
}

void StartedChild::killGroup(pid_t group)
{
    ::kill(-group, SIGKILL);
    ::kill(group, SIGKILL);
}

std::string threadsRunning()
{
    std::vector<std::string> others;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (const dirent* task = readdir(tasks))
        {
            const pid_t id = static_cast<pid_t>(std::atoi(task->d_name));
            // The entries "." and ".." give 0 from atoi and are skipped here.
            if (id <= 0 || id == gettid() || Watchdog::isWatchdogThread(id))
                continue;
            const std::string comm = std::string("/proc/self/task/") + task->d_name + "/comm";
            const int descriptor = ::open(comm.c_str(), O_RDONLY | O_CLOEXEC);
            const std::string name = descriptor >= 0 ? readAll(descriptor) : std::string();
            if (descriptor >= 0)
                ::close(descriptor);
            // A thread whose comm cannot be opened, as when it has just ended, still counts, with
            // an empty name.
            others.push_back(name.substr(0, name.find('\n')));
        }
        closedir(tasks);
    }
    if (others.empty())
        return "";
    std::string list;
    for (const std::string& name : others)
        list += (list.empty() ? "" : ", ") + name;
    return "no fork for this work: " + std::to_string(others.size()) +
           " other thread(s) of the test program run (" + list +
           "), which may hold any lock at the fork; a fork of it makes only safe calls "
           "(SafeCallsOnly), other work runs in a program (Program, ProgramParts.h)";
}

} // namespace detail

} // namespace zutest
