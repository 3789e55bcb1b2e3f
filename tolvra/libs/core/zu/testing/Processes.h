#pragma once

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zutest
{

// The id of a process that has ended, as a killed writer's: a child of this one, waited for. No
// process has it until the kernel's ids come round again.
inline pid_t endedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

namespace detail
{

inline bool writeAll(int descriptor, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// One line, without its end; what came when every writer closed its end first.
inline std::string readLine(int descriptor)
{
    std::string text;
    char c;
    for (;;)
    {
        const ssize_t got = ::read(descriptor, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            return text;
        text += c;
    }
}

// Everything until every writer closed its end.
inline std::string readAll(int descriptor)
{
    std::string text;
    char piece[256];
    for (;;)
    {
        const ssize_t got = ::read(descriptor, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(piece, static_cast<std::size_t>(got));
    }
}

inline bool writeFile(const char* path, const std::string& text)
{
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool written = descriptor >= 0 && writeAll(descriptor, text);
    if (descriptor >= 0)
        ::close(descriptor);
    return written;
}

// This process in a pid namespace of its own for its next child (and a user namespace first when
// the first try is not allowed, mapping the user to itself). Empty, or why not.
inline std::string leavePidNamespace()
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

} // namespace detail

// A process that runs begin, says it is ready and holds until finish() lets it run end, whose text
// finish() returns: a writer caught in the middle of its work, beside this process (THIS_NAMESPACE)
// or in a pid namespace of its own (OWN_PID_NAMESPACE), as a client in a container or a Flatpak
// sandbox beside the desktop shares the home but not the process ids. There its id is one that no
// process has here (a process of this one that has ended), so an id in a name it makes tells this
// one nothing. Where no pid namespace can be made (neither the right to make one nor a user
// namespace to make it in), unavailable() says why and nothing runs.
class HeldProcess
{
public:
    enum class Ids
    {
        THIS_NAMESPACE,
        OWN_PID_NAMESPACE,
    };

    HeldProcess(Ids ids, const std::function<void()>& begin, const std::function<std::string()>& end)
    {
        int ready[2];
        int go[2];
        int result[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0 || pipe2(result, O_CLOEXEC) != 0)
        {
            unavailable_ = std::string("no pipe: ") + std::strerror(errno);
            return;
        }
        const pid_t idThere = ids == Ids::OWN_PID_NAMESPACE ? endedProcess() : 0;
        // Runs begin and end in this process, talking through the pipes.
        const auto work = [&]
        {
            begin();
            detail::writeAll(ready[1], "ready\n");
            // A line, not the pipe's end: a process forked later may hold a copy of its write end.
            detail::readLine(go[0]);
            detail::writeAll(result[1], end());
            _exit(0);
        };
        child_ = fork();
        if (child_ < 0)
        {
            unavailable_ = std::string("no process: ") + std::strerror(errno);
            return;
        }
        if (child_ == 0)
        {
            ::close(ready[0]);
            ::close(go[1]);
            ::close(result[0]);
            if (ids == Ids::THIS_NAMESPACE)
                work();
            const std::string refused = detail::leavePidNamespace();
            if (!refused.empty())
            {
                detail::writeAll(ready[1], refused + "\n");
                _exit(0);
            }
            // The namespace's first process, which ends it when it ends, makes the one with the id.
            const pid_t first = fork();
            if (first == 0)
            {
                if (!detail::writeFile("/proc/sys/kernel/ns_last_pid", std::to_string(idThere - 1)))
                    _exit(3);
                const pid_t writer = fork();
                if (writer == 0)
                {
                    if (getpid() != idThere)
                        _exit(4);
                    work();
                }
                int status = 0;
                waitpid(writer, &status, 0);
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 5);
            }
            int status = 0;
            waitpid(first, &status, 0);
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                detail::writeAll(ready[1], "the process in the namespace could not take its id (status " +
                                               std::to_string(status) + ")\n");
            _exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        ::close(result[1]);
        go_ = go[1];
        result_ = result[0];
        const std::string said = detail::readLine(ready[0]);
        ::close(ready[0]);
        if (said != "ready")
            unavailable_ = said.empty() ? "the process ended at once" : said;
    }

    ~HeldProcess() { finish(); }
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    // Empty while it runs; why not otherwise.
    const std::string& unavailable() const { return unavailable_; }

    // Lets it run end and waits for it; what end returned.
    std::string finish()
    {
        if (child_ <= 0)
            return finished_;
        detail::writeAll(go_, "go\n");
        ::close(go_);
        finished_ = detail::readAll(result_);
        ::close(result_);
        waitpid(child_, nullptr, 0);
        child_ = -1;
        return finished_;
    }

private:
    pid_t child_ = -1;
    int go_ = -1;
    int result_ = -1;
    std::string unavailable_;
    std::string finished_;
};

} // namespace zutest
