#include "platform/server/testing/ServerProcess.h"

#include "zu/FileRead.h"
#include "zu/FolderEntries.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvane::testing
{

namespace
{

constexpr auto startTimeout = std::chrono::seconds(60);
constexpr auto stopTimeout = std::chrono::seconds(15);
constexpr auto pollInterval = std::chrono::milliseconds(20);

// Waits for the child until the deadline; true with its status when it ended.
bool waitForExit(pid_t pid, std::chrono::steady_clock::duration timeout, int& status)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

// The test's environment, TMPDIR replaced when temporaryFolder is given.
std::vector<std::string> environmentWith(const std::string& temporaryFolder)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (temporaryFolder.empty() || std::string(*entry).rfind("TMPDIR=", 0) != 0)
            environment.emplace_back(*entry);
    if (!temporaryFolder.empty())
        environment.push_back("TMPDIR=" + temporaryFolder);
    return environment;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

std::string ServerProcess::executable()
{
    return CORVANE_SERVER_EXECUTABLE;
}

ServerProcess::ServerProcess(const std::string& scratchDir, const std::vector<std::string>& arguments,
                             const ServerSurroundings& surroundings)
    : surroundings(surroundings)
{
    const std::string portFile = scratchDir + "/server.port";
    zu::removeEntry(zu::DataFolder::openFolder(scratchDir), "server.port");

    std::vector<std::string> argv = {executable(), "--address=127.0.0.1", "--http-port=0",
                                     "--port-file=" + portFile};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string pidFile = scratchDir + "/server.pid";
    if (surroundings.daemon)
    {
        zu::removeEntry(zu::DataFolder::openFolder(scratchDir), "server.pid");
        argv.insert(argv.end(), {"--daemon", "--pidfile=" + pidFile});
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    const std::vector<char*> args = pointersTo(argv);
    std::vector<std::string> environment = environmentWith(surroundings.temporaryFolder);
    const std::vector<char*> envp = pointersTo(environment);
    const int errors =
        surroundings.errorFile.empty()
            ? -1
            : ::open(surroundings.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (!surroundings.errorFile.empty() && errors < 0)
        throw std::runtime_error("cannot write " + surroundings.errorFile);

    const pid_t parent = ::getpid();
    child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot start corvane_server");
    if (child == 0)
    {
        // A test that crashes never runs the destructor: the server must not outlive it, or it
        // holds the test's output open and the test run waits for it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent || (errors >= 0 && ::dup2(errors, STDERR_FILENO) < 0))
            ::_exit(127);
        // The server hears the signals that end it as a terminal's program does, also when the
        // test runs as a shell's background job (which ignores some).
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
            ::signal(signal, SIG_DFL);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    if (errors >= 0)
        ::close(errors);
    try
    {
        if (surroundings.daemon)
            takeTheDaemon(pidFile);
        if (!surroundings.duringStartUp)
            waitForPortFile(scratchDir, "server.port");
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

void ServerProcess::waitForPortFile(const std::string& folder, const std::string& name)
{
    const zu::DataFolder scratch = zu::DataFolder::openFolder(folder);
    // A line of a listener's name and its port each.
    constexpr std::uint64_t maxPortFileBytes = 4096;
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
        {
            child = -1;
            throw std::runtime_error("corvane_server ended during start-up, status " +
                                     std::to_string(status) + errorsTold());
        }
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
    throw std::runtime_error("corvane_server did not write its port file in time: " + folder + "/" + name);
}

void ServerProcess::takeTheDaemon(const std::string& pidFile)
{
    int status = 0;
    const pid_t first = child;
    child = -1;
    if (!waitForExit(first, startTimeout, status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("corvane_server --daemon: its first process did not end with status 0 (" +
                                 std::to_string(status) + ")" + errorsTold());
    // Written by the daemon during its start-up: its id and a line's end once whole.
    constexpr std::uint64_t maxPidFileBytes = 64;
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const std::string text = zu::readNamedFile(pidFile, {maxPidFileBytes, {}}).bytes;
        if (!text.empty() && text.back() == '\n')
        {
            child = static_cast<pid_t>(std::stol(text));
            return;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    throw std::runtime_error("corvane_server --daemon wrote no pid file in time: " + pidFile);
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

std::string ServerProcess::errorsTold() const
{
    if (surroundings.errorFile.empty())
        return std::string();
    constexpr std::uint64_t maxErrorBytes = 64 * 1024;
    return ": " + zu::readNamedFile(surroundings.errorFile, {maxErrorBytes, {}}).bytes;
}

bool ServerProcess::endBy(int signal)
{
    if (child <= 0)
        return false;
    const pid_t pid = child;
    child = -1;
    ::kill(pid, signal);
    int status = 0;
    if (waitForExit(pid, stopTimeout, status))
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

} // namespace corvane::testing
