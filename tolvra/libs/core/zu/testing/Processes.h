#pragma once

#include "zu/testing/Watchdog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace zutest
{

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

// What a child process run by ChildProcess has of its parent: a line to it, a line from it.
struct ParentEnds
{
    int toParent = -1;
    int fromParent = -1;

    bool say(const std::string& text) const { return detail::writeAll(toParent, text); }
    std::string nextLine() const { return detail::readLine(fromParent); }
};

// How a child process ended.
struct ChildEnd
{
    enum How
    {
        NOT_STARTED, // no pipe, no process, or no wait for it: why says
        EXITED,      // status is its exit status
        SIGNALLED,   // status is the signal that ended it (a crash, an abort, a kill)
        THREW,       // its function threw: why holds the exception's text
        HUNG,        // the watchdog killed it
    };
    How how = NOT_STARTED;
    int status = 0;
    // What it wrote to its parent after the lines its parent read.
    std::string said;
    // How it ended, for people: "exited with status 1", "ended by SIGSEGV (Segmentation fault)".
    std::string why;

    bool exitedWith(int code) const { return how == EXITED && status == code; }
};

namespace detail
{

inline std::string signalName(int signal)
{
    const char* abbreviation = sigabbrev_np(signal);
    const std::string name = abbreviation ? std::string("SIG") + abbreviation : std::to_string(signal);
    return name + " (" + strsignal(signal) + ")";
}

// How a process ended, as the wait's status says, or hung when its watchdog of that time killed it.
inline void describeEnd(ChildEnd& end, int status, bool hung, std::chrono::seconds watchdog)
{
    if (hung)
    {
        end.how = ChildEnd::HUNG;
        end.why = "hung: killed after " + std::to_string(watchdog.count()) + " s";
    }
    else if (WIFSIGNALED(status))
    {
        end.how = ChildEnd::SIGNALLED;
        end.status = WTERMSIG(status);
        end.why = "ended by " + signalName(end.status);
    }
    else
    {
        end.how = ChildEnd::EXITED;
        end.status = WEXITSTATUS(status);
        end.why = "exited with status " + std::to_string(end.status);
    }
}

// Calls call again while a signal interrupts it; false when it fails otherwise.
template <typename Call> bool retried(const Call& call)
{
    while (call() != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// This process's environment with each "NAME=value" given set over it, and each "NAME" alone left
// out; of two given for one name, the later holds.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& variables)
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        environment.emplace_back(*variable);
    const auto nameOf = [](const std::string& variable) { return variable.substr(0, variable.find('=')); };
    for (const std::string& given : variables)
    {
        const std::string name = nameOf(given);
        environment.erase(std::remove_if(environment.begin(), environment.end(),
                                         [&](const std::string& variable)
                                         { return nameOf(variable) == name; }),
                          environment.end());
        if (given.find('=') != std::string::npos)
            environment.push_back(given);
    }
    return environment;
}

// The C strings of words, and the null pointer that ends such a list.
inline std::vector<char*> pointersTo(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// descriptor as target in a program this process starts.
inline bool moveTo(int descriptor, int target)
{
    if (descriptor == target)
        return fcntl(descriptor, F_SETFD, 0) == 0;
    return dup2(descriptor, target) == target;
}

// In a fork, safe calls only: the session of its own that terminal (a pseudo-terminal's name) is
// the controlling terminal of, its standard input, output and error.
inline bool leadSessionOf(const char* terminal)
{
    if (setsid() < 0)
        return false;
    const int side = ::open(terminal, O_RDWR);
    if (side < 0 || ioctl(side, TIOCSCTTY, 0) != 0)
        return false;
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (dup2(side, standard) != standard)
            return false;
    return true;
}

// How the fork before a program's start sets it up, made before the fork.
struct StartSetup
{
    // A pseudo-terminal's name, or none.
    const char* terminal = nullptr;
    // Its standard output to the parent's pipe; else the parent's own.
    bool outputToParent = true;
    bool errorsWithOutput = false;
    int parentDeathSignal = 0;
    pid_t parent = 0;
};

// In a fork, safe calls only: its standard files from and to the parent (the lines told to it, what
// it says), or the terminal's.
inline bool standardFilesOf(const StartSetup& setup, const ParentEnds& parent)
{
    if (setup.terminal)
        return leadSessionOf(setup.terminal);
    if (!moveTo(parent.fromParent, STDIN_FILENO))
        return false;
    if (!setup.outputToParent)
        return true;
    return moveTo(parent.toParent, STDOUT_FILENO) &&
           (!setup.errorsWithOutput || dup2(STDOUT_FILENO, STDERR_FILENO) == STDERR_FILENO);
}

// In a fork, safe calls only: the end signals as a user's shell gives them to a job it starts,
// whatever this process did with them: none blocked, none ignored.
inline bool endSignalsOfAJob()
{
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        if (sigaction(signal, &byDefault, nullptr) != 0)
            return false;
    sigset_t none;
    sigemptyset(&none);
    return sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
}

// In a fork, safe calls only: the signal it is sent when the parent's thread that started it ends;
// false when the parent has ended already.
inline bool endsWithItsParent(const StartSetup& setup)
{
    return setup.parentDeathSignal == 0 ||
           (prctl(PR_SET_PDEATHSIG, setup.parentDeathSignal) == 0 && getppid() == setup.parent);
}

// In a fork, safe calls only: the program started as setup says; the error when it cannot start
// told on thrown.
[[noreturn]] inline void execute(char* const* argv, char* const* envp, const StartSetup& setup,
                                 const ParentEnds& parent, int thrown)
{
    if (standardFilesOf(setup, parent) && endSignalsOfAJob() && endsWithItsParent(setup))
        execve(argv[0], argv, envp);
    const int error = errno;
    [[maybe_unused]] const ssize_t told = ::write(thrown, &error, sizeof error);
    _exit(127);
}

// The path of a program: as given when it names a folder, else the first of this process's PATH
// folders that holds it as a program, as a shell finds it; as given when none does (its start then
// fails, saying so).
inline std::string pathOf(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* folders = std::getenv("PATH");
    const std::string list = folders ? folders : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t from = 0; from <= list.size();)
    {
        const std::size_t colon = std::min(list.find(':', from), list.size());
        const std::string folder = list.substr(from, colon - from);
        const std::string path = (folder.empty() ? "." : folder) + "/" + program;
        struct stat found;
        if (::stat(path.c_str(), &found) == 0 && S_ISREG(found.st_mode) && access(path.c_str(), X_OK) == 0)
            return path;
        from = colon + 1;
    }
    return program;
}

// What can be read now without waiting: what a child wrote before it ended, whoever else may hold
// a copy of the pipe's write end.
inline std::string readWaiting(int descriptor)
{
    const int flags = fcntl(descriptor, F_GETFL);
    fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    std::string text = readAll(descriptor);
    fcntl(descriptor, F_SETFL, flags);
    return text;
}

// What a descriptor gives, read as it comes by a thread of this process and kept, until its end
// (every writer closed it; a pseudo-terminal's other side, EIO) or until it is stopped: its writer
// never waits for a reader while this process does other work.
class KeptOutput
{
public:
    // What stops the reader is made here, before any fork; the reader starts with start().
    KeptOutput() : stop_(eventfd(0, EFD_CLOEXEC))
    {
        if (stop_ < 0)
            throw std::runtime_error(std::string("no reader of a child's output: ") + std::strerror(errno));
    }
    ~KeptOutput()
    {
        stop();
        ::close(stop_);
    }
    KeptOutput(const KeptOutput&) = delete;
    KeptOutput& operator=(const KeptOutput&) = delete;

    void start(int descriptor)
    {
        descriptor_ = descriptor;
        reader_ = std::thread([this] { read(); });
    }

    std::string text() const
    {
        std::lock_guard<std::mutex> held(lock_);
        return text_;
    }

    void stop()
    {
        if (!reader_.joinable())
            return;
        eventfd_write(stop_, 1);
        reader_.join();
    }

    // Stops the reader and takes what the descriptor holds now, without waiting.
    void finish()
    {
        stop();
        if (descriptor_ < 0)
            return;
        const std::string rest = readWaiting(descriptor_);
        std::lock_guard<std::mutex> held(lock_);
        text_ += rest;
    }

private:
    void read()
    {
        pollfd waiting[] = {{descriptor_, POLLIN, 0}, {stop_, POLLIN, 0}};
        char piece[4096];
        for (;;)
        {
            if (::poll(waiting, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (waiting[1].revents != 0)
                return;
            const ssize_t got = ::read(descriptor_, piece, sizeof piece);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            std::lock_guard<std::mutex> held(lock_);
            text_.append(piece, static_cast<std::size_t>(got));
        }
    }

    int descriptor_ = -1;
    const int stop_;
    mutable std::mutex lock_;
    std::string text_;
    std::thread reader_;
};

// Empty when no thread of this process runs but the calling one and the tests' watchdogs, which
// hold nothing a fork meets; otherwise what a fork of it may not do, and why.
inline std::string threadsRunning()
{
    std::vector<std::string> others;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (const dirent* task = readdir(tasks))
        {
            const pid_t id = static_cast<pid_t>(std::atoi(task->d_name));
            if (id <= 0 || id == gettid() || Watchdog::isWatchdogThread(id))
                continue;
            const std::string comm = std::string("/proc/self/task/") + task->d_name + "/comm";
            const int descriptor = ::open(comm.c_str(), O_RDONLY | O_CLOEXEC);
            const std::string name = descriptor >= 0 ? readAll(descriptor) : std::string();
            if (descriptor >= 0)
                ::close(descriptor);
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

// A ChildProcess's child that makes only calls that are safe in a fork of a process whose other
// threads run (system calls, no allocation, no lock, no library's state): it may fork while they run.
struct SafeCallsOnly
{
};

// A program a ChildProcess starts: its path (or a name looked up in PATH, as a shell does) first,
// then its arguments; the variables set in its environment over this process's ("NAME=value"), or
// left out of it ("NAME"). It has the end signals as a user's shell gives them to a job, whatever
// this process does with them: none blocked, none ignored. With a terminal (a pseudo-terminal's
// name) it is started as a user starts a program in one: it leads a session of its own whose
// controlling terminal that is, its standard input, output and error.
struct Program
{
    // Where what it writes on its standard output goes.
    enum class Output
    {
        TOLD,         // to this process: nextLine(), and what is left with its end (ChildEnd::said)
        KEPT,         // read as it comes by a thread of this process, so that it never waits for a
                      // reader while the case does other work (a Qt event loop): saidSoFar(), and
                      // all of it with its end
        THIS_PROCESS, // this process's own standard output, as from the shell that started it
    };

    Program(std::vector<std::string> arguments, std::vector<std::string> environment = {},
            std::string terminal = {})
        : arguments(std::move(arguments)), environment(std::move(environment)), terminal(std::move(terminal))
    {
    }

    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string terminal;
    Output output = Output::TOLD;
    // Its standard error goes where its output goes (TOLD, KEPT); else it is this process's.
    bool errorsWithOutput = false;
    // Sent to it when the thread of this process that started it ends first (a test program that
    // crashed): for a program that would outlive the case otherwise, a server.
    int parentDeathSignal = 0;
};

// A process this one adopted as the reaper of its orphans (PR_SET_CHILD_SUBREAPER): a daemon that a
// program it started left, which leads a process group of its own.
struct Adopted
{
    pid_t pid;
};

// The watchdog's time for a process that serves beside a whole case (a server once it listens, a
// bus, a guard): longer than CTest gives a case, so that it ends only one that a hang left running.
constexpr std::chrono::seconds besideACase = std::chrono::minutes(30);

// For tests that need a process of their own (a seccomp filter, a tracer, a lock held elsewhere,
// a crash, a program): the one way a test starts one, in a process group of its own, with the ends
// of two pipes to this one. A watchdog kills the group when it has not ended within the time, from
// its start (a generous one: it catches a hang, never a slow machine), or from when the case gives
// it another (watchFromNow).
//
// One form forks: the child runs child and exits with what it returns; an exception it throws ends
// it THREW, never in the test program's own code, and it runs no exit handler of the test program.
// Another thread may have held any lock at a fork (an allocator's, a library's), so a fork of a
// process whose other threads run may make only the calls that are safe there (SafeCallsOnly);
// other work forks only while no thread runs but the tests' watchdogs, and is refused, saying
// so, where one does (a Qt program's event thread, a runtime's workers): it runs in a program. The
// other form starts the program given, its standard input the lines told to it and its standard
// output what it says (Program::Output); the fork before it makes only safe calls. A third takes a
// daemon that a program left (Adopted) to its end.
class ChildProcess
{
public:
    explicit ChildProcess(const std::function<int(const ParentEnds& parent)>& child,
                          std::chrono::seconds watchdog = std::chrono::seconds(120))
        : watchdogTime_(watchdog)
    {
        end_.why = detail::threadsRunning();
        if (end_.why.empty())
            start([&child](const ParentEnds& parent, int thrown) { runChild(child, parent, thrown); });
    }

    ChildProcess(SafeCallsOnly, const std::function<int(const ParentEnds& parent)>& child,
                 std::chrono::seconds watchdog = std::chrono::seconds(120))
        : watchdogTime_(watchdog)
    {
        start([&child](const ParentEnds& parent, int thrown) { runChild(child, parent, thrown); });
    }

    explicit ChildProcess(const Program& program, std::chrono::seconds watchdog = std::chrono::seconds(120))
        : watchdogTime_(watchdog)
    {
        if (program.arguments.empty())
        {
            end_.why = "no program";
            return;
        }
        // All the child needs is made here: after the fork it only moves descriptors and starts it.
        std::vector<std::string> arguments = program.arguments;
        arguments.front() = detail::pathOf(arguments.front());
        std::vector<std::string> environment = detail::environmentWith(program.environment);
        const std::vector<char*> argv = detail::pointersTo(arguments);
        const std::vector<char*> envp = detail::pointersTo(environment);
        detail::StartSetup setup;
        setup.terminal = program.terminal.empty() ? nullptr : program.terminal.c_str();
        setup.outputToParent = program.output != Program::Output::THIS_PROCESS;
        setup.errorsWithOutput = program.errorsWithOutput;
        setup.parentDeathSignal = program.parentDeathSignal;
        setup.parent = getpid();
        if (program.output == Program::Output::KEPT && !setup.terminal)
            kept_ = std::make_unique<detail::KeptOutput>();
        start([&argv, &envp, &setup](const ParentEnds& parent, int thrown)
              { detail::execute(argv.data(), envp.data(), setup, parent, thrown); },
              setup.terminal ? Group::SESSION : Group::OWN);
        if (pid_ > 0)
            tellIfNotStarted(program.arguments.front());
        if (pid_ > 0 && kept_)
            kept_->start(said_);
    }

    // Its end is told as a child's; it is told nothing, and says nothing here.
    explicit ChildProcess(Adopted adopted, std::chrono::seconds watchdog = std::chrono::seconds(120))
        : watchdogTime_(watchdog), pid_(adopted.pid)
    {
        if (pid_ > 0)
            watch();
    }

    ~ChildProcess()
    {
        if (running())
            kill();
        end();
        for (const int descriptor : {said_, told_, thrown_})
            if (descriptor >= 0)
                ::close(descriptor);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Its id; not positive when it did not start (end().why says why).
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !reaped_; }

    // Whether it has ended (or never started), without waiting for it.
    bool hasEnded() const
    {
        if (!running())
            return true;
        siginfo_t change = {};
        return waitid(P_PID, pid_, &change, WEXITED | WNOHANG | WNOWAIT) == 0 && change.si_pid == pid_;
    }

    // A line to it (ParentEnds::nextLine); a line from it (ParentEnds::say), without its end.
    bool tell(const std::string& line) const { return told_ >= 0 && detail::writeAll(told_, line + "\n"); }
    std::string nextLine() const { return said_ >= 0 ? detail::readLine(said_) : ""; }

    // What a program whose output is KEPT has said so far.
    std::string saidSoFar() const { return kept_ ? kept_->text() : std::string(); }

    // Waits for its next change, a stop when it is traced, or its end; the wait's status (as
    // waitpid's), -1 when there is no child to wait for. At its end the watchdog stops before the
    // process is waited for, so that it never kills a group whose id the kernel has given again.
    int nextStatus()
    {
        if (!running())
            return -1;
        siginfo_t change = {};
        if (!detail::retried([&] { return waitid(P_PID, pid_, &change, WEXITED | WNOWAIT); }))
            return -1;
        const bool ends =
            change.si_code == CLD_EXITED || change.si_code == CLD_KILLED || change.si_code == CLD_DUMPED;
        if (ends)
            hung_ = !watchdog_->ended() || firedBefore_;
        int status = 0;
        if (!detail::retried([&] { return waitpid(pid_, &status, 0) == pid_ ? 0 : -1; }))
            return -1;
        if (ends)
        {
            reaped_ = true;
            status_ = status;
        }
        return status;
    }

    // Sends it the signal; false when it has been waited for (its id may be another's then).
    bool signal(int signal) const { return running() && ::kill(pid_, signal) == 0; }

    // Kills it and every process it started in its group.
    void kill() const
    {
        if (running())
            killGroup(pid_);
    }

    // Stops it (SIGSTOP) and waits until it has stopped: it runs no further until resume(). False
    // when it ended instead.
    bool pause()
    {
        siginfo_t change = {};
        if (!signal(SIGSTOP) ||
            !detail::retried([&] { return waitid(P_PID, pid_, &change, WSTOPPED | WEXITED | WNOWAIT); }) ||
            change.si_code != CLD_STOPPED)
            return false;
        // The stop taken, so that a wait after it tells what follows.
        return detail::retried([&] { return waitid(P_PID, pid_, &change, WSTOPPED); });
    }

    void resume() const { signal(SIGCONT); }

    // From now on its watchdog kills it when it has not ended within the time given: for a process
    // that serves beside a case, whose start, service and stop each take a time of their own.
    void watchFromNow(std::chrono::seconds time)
    {
        if (!running())
            return;
        firedBefore_ = !watchdog_->ended() || firedBefore_;
        watchdogTime_ = time;
        watch();
    }

    // Tells it nothing more, reads what it says until it closes its end, waits for it and says how
    // it ended. Once ended, the same again.
    const ChildEnd& end()
    {
        if (pid_ <= 0 || ended_)
            return end_;
        ended_ = true;
        if (told_ >= 0)
            ::close(told_);
        told_ = -1;
        if (said_ >= 0 && !kept_)
            end_.said = detail::readAll(said_);
        while (running() && nextStatus() >= 0)
        {
        }
        // A child it started may hold the pipe: what came before the end is all there is.
        if (kept_)
        {
            kept_->finish();
            end_.said = kept_->text();
        }
        else if (said_ >= 0)
            end_.said += detail::readWaiting(said_);
        const std::string threw = thrown_ >= 0 ? detail::readWaiting(thrown_) : std::string();
        describe(threw);
        return end_;
    }

private:
    // The process group the child leads: one of its own, or that of a session it makes itself.
    enum class Group
    {
        OWN,
        SESSION,
    };

    // Forks and runs inChild in the child with its ends of the pipes; in this process, keeps the
    // other ends and starts the watchdog.
    void start(const std::function<void(const ParentEnds&, int thrown)>& inChild, Group group = Group::OWN)
    {
        int said[2];
        int told[2];
        int thrown[2];
        if (pipe2(said, O_CLOEXEC) != 0 || pipe2(told, O_CLOEXEC) != 0 || pipe2(thrown, O_CLOEXEC) != 0)
        {
            end_.why = std::string("no pipe: ") + std::strerror(errno);
            return;
        }
        pid_ = fork();
        if (pid_ == 0)
        {
            if (group == Group::OWN)
                setpgid(0, 0);
            ::close(said[0]);
            ::close(told[1]);
            ::close(thrown[0]);
            inChild(ParentEnds{said[1], told[0]}, thrown[1]);
            _exit(EXIT_FAILURE);
        }
        ::close(said[1]);
        ::close(told[0]);
        ::close(thrown[1]);
        said_ = said[0];
        told_ = told[1];
        thrown_ = thrown[0];
        if (pid_ < 0)
        {
            end_.why = std::string("no process: ") + std::strerror(errno);
            return;
        }
        // Also here: a kill of the group may come before the child has run a line. A group made
        // here would keep the child from making its session.
        if (group == Group::OWN)
            setpgid(pid_, pid_);
        watch();
    }

    // A watchdog of its time from now, in place of the one it had.
    void watch()
    {
        const pid_t led = pid_;
        watchdog_ = std::make_unique<Watchdog>(watchdogTime_, [led] { killGroup(led); });
    }

    [[noreturn]] static void runChild(const std::function<int(const ParentEnds&)>& child,
                                      const ParentEnds& parent, int thrown)
    {
        try
        {
            _exit(child(parent));
        }
        catch (const std::exception& error)
        {
            detail::writeAll(thrown, error.what());
        }
        catch (...)
        {
            detail::writeAll(thrown, "an exception that is no std::exception");
        }
        _exit(EXIT_FAILURE);
    }

    // The start of a program: its error when it could not start comes before the pipe's end, which
    // its start closes. Then it is waited for at once and did not start.
    void tellIfNotStarted(const std::string& path)
    {
        int error = 0;
        const std::string sent = detail::readAll(thrown_);
        if (sent.size() != sizeof error)
            return;
        std::memcpy(&error, sent.data(), sizeof error);
        while (running() && nextStatus() >= 0)
        {
        }
        ended_ = true;
        pid_ = -1;
        ::close(told_);
        told_ = -1;
        end_.why = "cannot start " + path + ": " + std::strerror(error);
    }

    static void killGroup(pid_t group)
    {
        ::kill(-group, SIGKILL);
        ::kill(group, SIGKILL);
    }

    void describe(const std::string& threw)
    {
        if (!reaped_)
        {
            end_.why = std::string("the wait for it failed: ") + std::strerror(errno);
            watchdog_->ended();
            return;
        }
        if (!hung_ && !threw.empty())
        {
            end_.how = ChildEnd::THREW;
            end_.why = "threw: " + threw;
        }
        else
            detail::describeEnd(end_, status_, hung_, watchdogTime_);
    }

    std::chrono::seconds watchdogTime_;
    pid_t pid_ = -1;
    int said_ = -1;
    int told_ = -1;
    int thrown_ = -1;
    bool reaped_ = false;
    bool ended_ = false;
    bool hung_ = false;
    // A watchdog it had before the one it has now killed it.
    bool firedBefore_ = false;
    int status_ = 0;
    ChildEnd end_;
    std::unique_ptr<Watchdog> watchdog_;
    std::unique_ptr<detail::KeptOutput> kept_;
};

// The id of a process that has ended, as a killed writer's: a child of this one, waited for. No
// process has it until the kernel's ids come round again.
inline pid_t endedProcess()
{
    ChildProcess child(SafeCallsOnly{}, [](const ParentEnds&) { return 0; });
    child.end();
    return child.pid();
}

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
        : process_(
              [ids, idThere = ids == Ids::OWN_PID_NAMESPACE ? endedProcess() : 0, &begin,
               &end](const ParentEnds& parent)
              {
                  // Runs begin and end in this process, talking with the parent.
                  const auto work = [&]
                  {
                      begin();
                      parent.say("ready\n");
                      // A line, not the pipe's end: a process forked later may hold a copy of its
                      // write end.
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

    ~HeldProcess() { finish(); }
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    // Empty while it runs; why not otherwise.
    const std::string& unavailable() const { return unavailable_; }

    // Lets it run end and waits for it; what end returned.
    std::string finish()
    {
        process_.tell("go");
        return process_.end().said;
    }

private:
    // Runs work in a pid namespace of its own as the process with the id idThere; the namespace's
    // first process, which ends it when it ends, makes it. 0, or why not told to the parent.
    static int inOwnPidNamespace(pid_t idThere, const ParentEnds& parent, const std::function<int()>& work)
    {
        const std::string refused = detail::leavePidNamespace();
        if (!refused.empty())
        {
            parent.say(refused + "\n");
            return 0;
        }
        const pid_t first = fork();
        if (first == 0)
        {
            if (!detail::writeFile("/proc/sys/kernel/ns_last_pid", std::to_string(idThere - 1)))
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
            parent.say("the process in the namespace could not take its id (status " +
                       std::to_string(status) + ")\n");
        return 0;
    }

    ChildProcess process_;
    std::string unavailable_;
};

} // namespace zutest
