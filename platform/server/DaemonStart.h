#pragma once

#include <sys/types.h>

namespace corvane::server
{

// --daemon: the server serves in a fork of the process its user started, in a session of its own
// with the umask 027 and its standard streams on /dev/null, as Poco's ServerApplication makes a
// daemon. The fork is made here, first thing in main, so that the process the user started can stay
// until the daemon serves (its pid file written, its listeners up) or has ended, and hand each end
// signal it hears meanwhile on to it: one sent to it before the fork waits there, blocked, and a fork
// does not take it along. It ends with status 0 once the daemon serves; told to end, or the daemon
// ended during its start-up, once the daemon has ended, with the daemon's exit status. Once the
// daemon serves, the daemon is the one to tell (its pid file is written by then): a signal that
// reaches the first process as it ends is lost with it, as with any process that ends.
class DaemonStart
{
public:
    // Forks, with the end signals blocked (zu::blockEndSignals) and no thread started yet: a fork
    // copies the calling thread alone. Throws when no daemon could be made.
    DaemonStart();
    ~DaemonStart();
    DaemonStart(const DaemonStart&) = delete;
    DaemonStart& operator=(const DaemonStart&) = delete;

    // True in the process the user started, which runs no server.
    bool inFirstProcess() const { return daemonId > 0; }
    // In the process the user started: waits as above, handing the end signals on, and ends at
    // once after its last look at them, its exit handlers left out (it made nothing to undo): a
    // signal that came while they ran would be lost unheard.
    [[noreturn]] void endFirstProcess();

    // In the daemon, once it serves: the process the user started ends.
    void tellServing();

private:
    // In the daemon: a session of its own, away from the terminal.
    void leaveTheTerminal();
    // In the process the user started: the status it ends with.
    int waitForTheDaemon();
    // In the process the user started: each end signal that waits goes on to the daemon; whether
    // one did.
    bool handOn();
    // In the process the user started, once the daemon's end of the line closed: its exit status.
    int daemonEnd();

    // The daemon's id, in the process the user started.
    pid_t daemonId = 0;
    // This process's end of the line between the two: the daemon writes a byte once it serves, and
    // its end closes when it ends.
    int line = -1;
};

} // namespace corvane::server
