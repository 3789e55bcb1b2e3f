#include "platform/server/testing/ServerProcess.h"

#include "zu/FileRead.h"
#include "zu/FolderEntries.h"
#include "zu/testing/Eventually.h"
#include "zu/testing/Processes.h"

#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvane::testing
{

namespace
{

// The watchdog's time for a start-up or a stop: a generous one, which a hang alone outlasts.
constexpr auto startOrStop = std::chrono::seconds(120);
constexpr auto pollInterval = std::chrono::milliseconds(20);

// How a process ended, and what it said where its output is kept.
std::string told(const zutest::ChildEnd& end)
{
    return end.why + (end.said.empty() ? "" : ": " + end.said);
}

} // namespace

std::string ServerProcess::executable()
{
    return CORVANE_SERVER_EXECUTABLE;
}

ServerProcess::ServerProcess(const std::string& scratchDir, const std::vector<std::string>& arguments,
                             const ServerSurroundings& surroundings)
{
    const std::string portFile = scratchDir + "/server.port";
    zu::removeEntry(zu::DataFolder::openFolder(scratchDir), "server.port");

    zutest::Program server({executable(), "--address=127.0.0.1", "--http-port=0", "--port-file=" + portFile});
    server.arguments.insert(server.arguments.end(), arguments.begin(), arguments.end());
    const std::string pidFile = scratchDir + "/server.pid";
    if (surroundings.daemon)
    {
        zu::removeEntry(zu::DataFolder::openFolder(scratchDir), "server.pid");
        server.arguments.insert(server.arguments.end(), {"--daemon", "--pidfile=" + pidFile});
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    if (!surroundings.temporaryFolder.empty())
        server.environment.push_back("TMPDIR=" + surroundings.temporaryFolder);
    server.output =
        surroundings.outputKept ? zutest::Program::Output::KEPT : zutest::Program::Output::THIS_PROCESS;
    server.errorsWithOutput = surroundings.outputKept;
    // A test that crashes never runs the destructor: the server must not outlive it, or it holds
    // the test's output open and the test run waits for it.
    server.parentDeathSignal = SIGTERM;
    process = std::make_unique<zutest::ChildProcess>(server, startOrStop);
    if (process->pid() <= 0)
        throw std::runtime_error("cannot start corvane_server: " + process->end().why);
    try
    {
        if (surroundings.daemon)
            takeTheDaemon(pidFile);
        if (!surroundings.duringStartUp)
        {
            waitForPortFile(scratchDir, "server.port");
            process->watchFromNow(zutest::besideACase);
        }
    }
    catch (...)
    {
        stop();
        throw;
    }
}

std::vector<std::string> ServerProcess::setupArguments(const std::string& scratchDir,
                                                       const ServerSetup& setup)
{
    std::string bundle = setup.bundle;
    if (bundle.empty())
    {
        bundle = scratchDir + "/bundle";
        zu::DataFolder::createFolder(bundle);
    }
    const std::string certificate = std::string(CORVANE_CERTIFICATE_DIR "/") + setup.certificate;
    std::vector<std::string> arguments = {"--https-port=0",
                                          "--bundle=" + bundle,
                                          "--work-dir=" + scratchDir + "/work",
                                          "--accounts=" + scratchDir + "/accounts.json",
                                          "--certificate=" + certificate + ".pem",
                                          "--private-key=" + certificate + ".key"};
    if (!setup.minClientVersion.empty())
        arguments.push_back("--min-client-version=" + setup.minClientVersion);
    if (setup.perFile)
        arguments.push_back("--per-file");
    arguments.insert(arguments.end(), setup.arguments.begin(), setup.arguments.end());
    return arguments;
}

ServerProcess::ServerProcess(const std::string& scratchDir, const ServerSetup& setup)
    : ServerProcess(scratchDir, setupArguments(scratchDir, setup))
{
    accounts = scratchDir + "/accounts.json";
}

ServerProcess::~ServerProcess()
{
    stop();
}

pid_t ServerProcess::pid() const
{
    return process && process->running() ? process->pid() : -1;
}

// Until the server has written its port file, or it has ended (its watchdog ends a hang).
void ServerProcess::waitForPortFile(const std::string& folder, const std::string& name)
{
    const zu::DataFolder scratch = zu::DataFolder::openFolder(folder);
    // A line of a listener's name and its port each.
    constexpr std::uint64_t maxPortFileBytes = 4096;
    for (;;)
    {
        if (process->hasEnded())
            throw std::runtime_error("corvane_server ended during start-up: " + told(process->end()));
        std::istringstream in(zu::readWhole(scratch, name, {maxPortFileBytes, {}}).bytes);
        std::string line;
        while (std::getline(in, line))
        {
            const auto equals = line.find('=');
            if (equals != std::string::npos)
                ports.emplace_back(line.substr(0, equals), std::stoi(line.substr(equals + 1)));
        }
        if (!ports.empty())
            return;
        std::this_thread::sleep_for(pollInterval);
    }
}

void ServerProcess::takeTheDaemon(const std::string& pidFile)
{
    const zutest::ChildEnd& first = process->end();
    if (!first.exitedWith(0))
        throw std::runtime_error("corvane_server --daemon: its first process " + told(first));
    // Written by the daemon during its start-up: its id and a line's end once whole.
    constexpr std::uint64_t maxPidFileBytes = 64;
    std::string text;
    const bool written = zutest::eventually(
        [&]
        {
            text = zu::readNamedFile(pidFile, {maxPidFileBytes, {}}).bytes;
            return !text.empty() && text.back() == '\n';
        });
    if (!written)
        throw std::runtime_error("corvane_server --daemon wrote no pid file: " + pidFile);
    process = std::make_unique<zutest::ChildProcess>(zutest::Adopted{static_cast<pid_t>(std::stol(text))},
                                                     startOrStop);
}

int ServerProcess::port(const std::string& listener) const
{
    for (const auto& p : ports)
        if (p.first == listener)
            return p.second;
    throw std::runtime_error("corvane_server has no listener " + listener);
}

std::string ServerProcess::httpUrl(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port("http")) + path;
}

std::string ServerProcess::clientUrl() const
{
    return "https://127.0.0.1:" + std::to_string(port("https")) + "/client";
}

std::string ServerProcess::unusedUrl()
{
    // A port the system hands out and takes back at once is free for a while.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (probe >= 0)
        ::close(probe);
    if (port == 0)
        throw std::runtime_error("no free port for an unused address");
    return "https://127.0.0.1:" + std::to_string(port) + "/client";
}

bool ServerProcess::endBy(int signal)
{
    if (!process || !process->running())
        return false;
    process->signal(signal);
    process->watchFromNow(startOrStop);
    return process->end().exitedWith(0);
}

bool ServerProcess::pause()
{
    return process && process->pause();
}

void ServerProcess::resume()
{
    if (process)
        process->resume();
}

} // namespace corvane::testing
