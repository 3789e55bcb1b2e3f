#pragma once

#include <chrono>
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
    // forks the one that serves and stays until that one serves or has ended. The test program
    // adopts the daemon as the reaper of its orphans (PR_SET_CHILD_SUBREAPER, for the rest of the
    // process) once the first has ended, and stops it as its own child.
    bool daemon = false;
    // The constructor returns as soon as the server's process has started, during its start-up: no
    // listener is known then, and a daemon's first process is the one told to end while it runs.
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

    // The watchdog's time for a start-up or a stop: a generous one, which a hang alone outlasts.
    static constexpr std::chrono::seconds startOrStop{120};

    // SIGTERM and wait; true when the server ended by itself with exit status 0.
    bool stop() { return endBy(SIGTERM); }
    // The signal and wait, as stop(); the watchdog kills a server that has not ended within the
    // time. A daemon is told through its first process until the daemon serves (which hands the
    // signal on and ends after it; a daemon that runs on after its first process has ended so is
    // given the same time), the daemon itself once it serves.
    bool endBy(int signal, std::chrono::seconds within = startOrStop);
    // For a daemon: the signal to the daemon itself, as its pid file names it, whether its first
    // process still runs or not, and wait for both, as endBy.
    bool endTheDaemonBy(int signal, std::chrono::seconds within = startOrStop);
    // How the last endBy found it ended, for a failure's message.
    const std::string& howItEnded() const { return ended; }

    // Until its process blocks the end signals (its main has begun; before, their default action
    // ends it), or it has ended.
    void waitUntilItHears() const;

    // Holds it still: stopped, and known to be, so that it answers nothing until resume(). False
    // when it had ended.
    bool pause();
    void resume();

    static std::string executable();
    // An HTTPS address on 127.0.0.1 on which nothing listens.
    static std::string unusedUrl();

private:
    void waitForPortFile(const std::string& folder, const std::string& name);
    // The daemon's own process in place of its first, once that has ended with status 0 (the
    // daemon serves); false, saying why in ended, otherwise.
    bool takeTheDaemon();
    // The daemon's id as its pid file says once written; not positive, saying why in ended, when
    // it was not.
    pid_t daemonId();
    // Waits for the process held, its watchdog given the time from now, and for a daemon's first
    // process, for the daemon too; true when it ended by itself with status 0.
    bool waitForTheEnd(std::chrono::seconds within);
    // Waits for the daemons of this server that run though its first process has ended (this
    // process their reaper), each killed as a hang when it has not ended within the time; how each
    // that did not end by itself with status 0 ended.
    std::string waitForDaemonsLeft(std::chrono::seconds within);

    static std::vector<std::string> setupArguments(const std::string& scratchDir, const ServerSetup& setup);

    std::string accounts;
    std::string portFile;
    // A daemon's; empty in the foreground.
    std::string pidFile;
    // process is a daemon's first process, not yet the daemon.
    bool firstOfADaemon = false;
    std::string ended;
    std::unique_ptr<zutest::ChildProcess> process;
    std::vector<std::pair<std::string, int>> ports;
};

} // namespace corvane::testing
