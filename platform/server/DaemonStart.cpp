#include "platform/server/DaemonStart.h"

#include "zu/EndSignals.h"

#include <Poco/Util/Application.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::server
{

namespace
{

std::runtime_error systemError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

DaemonStart::DaemonStart()
{
    // A socket rather than a pipe: the daemon's word to a first process killed meanwhile raises no
    // SIGPIPE (MSG_NOSIGNAL).
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw systemError("cannot make the daemon's line to its first process");
    // The daemon goes on with this program: it keeps the end signals blocked, to be read as here.
    zu::continueInNextFork();
    const pid_t forked = fork();
    if (forked < 0)
    {
        ::close(ends[0]);
        ::close(ends[1]);
        throw systemError("cannot fork the daemon");
    }
    if (forked == 0)
    {
        ::close(ends[0]);
        line = ends[1];
        leaveTheTerminal();
        return;
    }
    ::close(ends[1]);
    line = ends[0];
    daemonId = forked;
}

DaemonStart::~DaemonStart()
{
    if (line >= 0)
        ::close(line);
}

void DaemonStart::leaveTheTerminal()
{
    setsid();
    umask(027);
    // Opened, rather than closed, so that what a library writes there goes nowhere.
    for (FILE* stream : {stdin, stdout, stderr})
        if (!std::freopen("/dev/null", "r+", stream))
            throw systemError("cannot attach the daemon's standard streams to /dev/null");
}

void DaemonStart::tellServing()
{
    if (daemonId != 0 || line < 0)
        return;
    const char serving = 's';
    while (::send(line, &serving, 1, MSG_NOSIGNAL) < 0 && errno == EINTR)
    {
    }
    ::close(line);
    line = -1;
}

bool DaemonStart::handOn()
{
    bool handed = false;
    for (int signal; (signal = zu::nextEndSignal(zu::endSignalFile())) != 0; handed = true)
        ::kill(daemonId, signal);
    return handed;
}

void DaemonStart::endFirstProcess()
{
    const int status = waitForTheDaemon();
    std::fflush(nullptr);
    std::_Exit(status);
}

int DaemonStart::waitForTheDaemon()
{
    const int heard = zu::endSignalFile();
    if (heard < 0)
        throw systemError("cannot read the end signals");
    // Once an end signal went on, the daemon's end is awaited, even where it said it serves
    // meanwhile: the user's kill returns with nothing of it left.
    bool told = false;
    for (;;)
    {
        pollfd watched[] = {{line, POLLIN, 0}, {heard, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            throw systemError("cannot wait for the daemon");
        }
        told = handOn() || told;
        if (watched[0].revents == 0)
            continue;
        char word = 0;
        const ssize_t got = ::read(line, &word, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return daemonEnd();
        // The last look: a signal that came since the one before goes on too.
        told = handOn() || told;
        if (!told)
            return Poco::Util::Application::EXIT_OK;
    }
}

int DaemonStart::daemonEnd()
{
    int status = 0;
    while (waitpid(daemonId, &status, 0) < 0)
        if (errno != EINTR)
            return Poco::Util::Application::EXIT_SOFTWARE;
    if (WIFSIGNALED(status))
    {
        std::cerr << "[corvane_server] the daemon was ended by " << strsignal(WTERMSIG(status)) << std::endl;
        return Poco::Util::Application::EXIT_SOFTWARE;
    }
    const int exitStatus = WEXITSTATUS(status);
    if (exitStatus != Poco::Util::Application::EXIT_OK)
        std::cerr << "[corvane_server] the daemon ended during its start-up with status " << exitStatus
                  << std::endl;
    return exitStatus;
}

} // namespace corvane::server
