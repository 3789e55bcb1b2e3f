#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zutest
{
class ChildProcess;
}

namespace corvane::testing
{

// The whole server as a client program meets it: both listeners, a bundle, the
// accounts file and a certificate of the build.
struct ServerSetup
{
    // Published folder; empty gives an empty bundle below the scratch folder.
    std::string bundle;
    // Stem below the build's certificate folder ("server", "test/foreign").
    std::string certificate = "server";
    // Empty keeps the server's default.
    std::string minClientVersion;
    bool perFile = false;
    // Further options, after the setup's own.
    std::vector<std::string> arguments;
};

// What a test changes of the server's surroundings.
struct ServerSurroundings
{
    // The server's TMPDIR; empty keeps the test's own.
    std::string temporaryFolder;
    // What the server writes on its standard output and error kept, and told with a failed
    // start-up, in place of the test's output.
    bool outputKept = false;
    // Started as a daemon (Poco's --daemon, with a pid file beside the port file): its first process
    // forks the one that serves and ends. The test program adopts that one as the reaper of its
    // orphans (PR_SET_CHILD_SUBREAPER, for the rest of the process) and stops it as its own child.
    bool daemon = false;
    // The constructor returns as soon as the serving process is known (a daemon's from its pid
    // file), during its start-up: no listener is known then.
    bool duringStartUp = false;
};

// A corvane_server child process on 127.0.0.1 with ports chosen by the system: a child process of
// the tests' one kind (zutest::ChildProcess), whose watchdog gives its start-up and its stop a
// generous time each, and the case it serves in between. Its output is the test's, unless kept. It
// is told to end (SIGTERM) when the test's process ends first, and by the destructor.
class ServerProcess
{
public:
    // scratchDir receives the port file. arguments come after the port options.
    ServerProcess(const std::string& scratchDir, const std::vector<std::string>& arguments,
                  const ServerSurroundings& surroundings = {});
    // The accounts file and any empty bundle go below scratchDir too.
    ServerProcess(const std::string& scratchDir, const ServerSetup& setup);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The port a listener wrote to the port file ("http", ...).
    int port(const std::string& listener = "http") const;
    // "http://127.0.0.1:<port>" followed by path.
    std::string httpUrl(const std::string& path) const;
    // The serving process's id; not positive once it has been waited for.
    pid_t pid() const;
    // The accounts endpoint, "https://127.0.0.1:<port>/client".
    std::string clientUrl() const;
    // The manifest of the published bundle.
    std::string syncUrl() const { return httpUrl("/sync/manifest.json"); }
    std::string accountsFile() const { return accounts; }

    // SIGTERM and wait; true when the server ended by itself with exit status 0.
    bool stop() { return endBy(SIGTERM); }
    // The signal and wait, as stop(); its watchdog kills a server that does not end.
    bool endBy(int signal);

    // Holds it still: stopped, and known to be, so that it answers nothing until resume(). False
    // when it had ended.
    bool pause();
    void resume();

    static std::string executable();
    // An HTTPS address on 127.0.0.1 on which nothing listens.
    static std::string unusedUrl();

private:
    void waitForPortFile(const std::string& folder, const std::string& name);
    // The daemon's own process, once its first has ended with status 0.
    void takeTheDaemon(const std::string& pidFile);

    static std::vector<std::string> setupArguments(const std::string& scratchDir, const ServerSetup& setup);

    std::string accounts;
    std::unique_ptr<zutest::ChildProcess> process;
    std::vector<std::pair<std::string, int>> ports;
};

} // namespace corvane::testing
