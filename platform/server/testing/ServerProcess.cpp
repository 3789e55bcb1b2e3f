#include "platform/server/testing/ServerProcess.h"

#include "zu/FileRead.h"
#include "zu/FolderEntries.h"
#include "zu/testing/Eventually.h"
#include "zu/testing/Processes.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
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
    : portFile(scratchDir + "/server.port")
{
    zu::removeEntry(zu::DataFolder::openFolder(scratchDir), "server.port");

    zutest::Program server({executable(), "--address=127.0.0.1", "--http-port=0", "--port-file=" + portFile});
    server.arguments.insert(server.arguments.end(), arguments.begin(), arguments.end());
    if (surroundings.daemon)
    {
        pidFile = scratchDir + "/server.pid";
        zu::removeEntry(zu::DataFolder::openFolder(scratchDir), "server.pid");
        server.arguments.insert(server.arguments.end(), {"--daemon", "--pidfile=" + pidFile});
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        firstOfADaemon = true;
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
    if (surroundings.duringStartUp)
        return;
    try
    {
        if (firstOfADaemon && !takeTheDaemon())
            throw std::runtime_error("corvane_server --daemon: " + ended);
        waitForPortFile(scratchDir, "server.port");
        process->watchFromNow(zutest::besideACase);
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

void ServerProcess::waitUntilItHears() const
{
    // SigBlk: the signals its main thread blocks, a hexadecimal mask whose bit n - 1 is signal n.
    const std::string status = "/proc/" + std::to_string(process->pid()) + "/status";
    const auto blocksSIGTERM = [&status]
    {
        std::ifstream in(status);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SigBlk:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) == 1;
        return false;
    };
    zutest::eventually([&] { return process->hasEnded() || blocksSIGTERM(); }, std::chrono::milliseconds(1));
}

pid_t ServerProcess::daemonId()
{
    // Written by the daemon during its start-up: its id and a line's end once whole.
    constexpr std::uint64_t maxPidFileBytes = 64;
    std::string text;
    const auto written = [&]
    {
        text = zu::readNamedFile(pidFile, {maxPidFileBytes, {}}).bytes;
        return !text.empty() && text.back() == '\n';
    };
    // A first process that still runs ends when its daemon has ended before it wrote the file.
    const bool waitsForTheFirst = firstOfADaemon;
    if (!zutest::eventually([&] { return written() || (waitsForTheFirst && process->hasEnded()); }) ||
        !written())
    {
        ended = "no pid file " + pidFile;
        return -1;
    }
    return static_cast<pid_t>(std::stol(text));
}

bool ServerProcess::takeTheDaemon()
{
    firstOfADaemon = false;
    const zutest::ChildEnd& first = process->end();
    if (!first.exitedWith(0))
    {
        ended = "its first process " + told(first);
        return false;
    }
    const pid_t daemon = daemonId();
    if (daemon <= 0)
        return false;
    process = std::make_unique<zutest::ChildProcess>(zutest::Adopted{daemon}, startOrStop);
    return true;
}

std::string ServerProcess::waitForDaemonsLeft(std::chrono::seconds within)
{
    namespace fs = std::filesystem;
    // The command line names this server's port file, which no other server has.
    const std::string ours = "--port-file=" + portFile;
    std::string failures;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc"))
    {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "<pid> (<command>) <state> <parent> ...": the command may hold spaces and brackets.
        std::ifstream statIn(entry.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(statIn)), std::istreambuf_iterator<char>());
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        if (!(fields >> state >> parent) || state == 'Z' || parent != ::getpid())
            continue;
        std::ifstream commandIn(entry.path() / "cmdline");
        const std::string command((std::istreambuf_iterator<char>(commandIn)),
                                  std::istreambuf_iterator<char>());
        if (command.find(ours + '\0') == std::string::npos)
            continue;
        zutest::ChildProcess daemon(zutest::Adopted{static_cast<pid_t>(std::stol(name))}, within);
        const zutest::ChildEnd& end = daemon.end();
        if (!end.exitedWith(0))
            failures += (failures.empty() ? "" : "; ") + std::string("the daemon ") + name + " " + told(end);
    }
    return failures;
}

bool ServerProcess::waitForTheEnd(std::chrono::seconds within)
{
    process->watchFromNow(within);
    const zutest::ChildEnd& end = process->end();
    ended = told(end);
    if (!firstOfADaemon)
        return end.exitedWith(0);
    // The first process of a daemon ends once the daemon has when it handed the signal on, and by
    // itself as the daemon serves (the daemon told directly): a daemon left must end too.
    firstOfADaemon = false;
    const std::string left = waitForDaemonsLeft(within);
    if (!left.empty())
        ended += "; " + left;
    return end.exitedWith(0) && left.empty();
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

bool ServerProcess::endBy(int signal, std::chrono::seconds within)
{
    ended.clear();
    // Once the daemon serves (its port file written), its first process ends by itself, and a signal
    // that comes as it ends is lost with it: the daemon is the one to tell then.
    if (firstOfADaemon && (process->hasEnded() || std::filesystem::exists(portFile)) && !takeTheDaemon())
        return false;
    if (!process || !process->running())
        return false;
    process->signal(signal);
    return waitForTheEnd(within);
}

bool ServerProcess::endTheDaemonBy(int signal, std::chrono::seconds within)
{
    ended.clear();
    if (!firstOfADaemon || process->hasEnded())
        return endBy(signal, within);
    const pid_t daemon = daemonId();
    // No pid file: the first process has ended meanwhile.
    if (daemon <= 0)
        return endBy(signal, within);
    ::kill(daemon, signal);
    return waitForTheEnd(within);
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
