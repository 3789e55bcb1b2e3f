#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane::testing
{

// A corvane_server child process on 127.0.0.1 with ports chosen by the system.
// Start-up and stop are bounded in time; the destructor stops it by its PID
// (SIGTERM, then SIGKILL when it does not end).
class ServerProcess
{
public:
    // scratchDir receives the port file. arguments come after the port options.
    ServerProcess(const std::string& scratchDir, const std::vector<std::string>& arguments);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The port a listener wrote to the port file ("http", ...).
    int port(const std::string& listener = "http") const;
    // "http://127.0.0.1:<port>" followed by path.
    std::string httpUrl(const std::string& path) const;
    pid_t pid() const { return child; }

    // SIGTERM and wait; true when the server ended by itself with exit status 0.
    bool stop();

    static std::string executable();

private:
    void waitForPortFile(const std::string& path);

    pid_t child = -1;
    std::vector<std::pair<std::string, int>> ports;
};

} // namespace corvane::testing
