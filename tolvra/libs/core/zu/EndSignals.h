#pragma once

#include <csignal>

namespace zu
{

// How a program is told to end by its user's session: a logout or kill (SIGTERM), a closed terminal
// (SIGHUP), Ctrl-C (SIGINT) and Ctrl-\ (SIGQUIT). A program hears them one way, and ends as its
// user's quit ends it: its files and its sockets removed, nothing half saved. One the process was
// started with ignored (nohup) stays ignored; a script that starts a program in its background, where
// the shell ignores Ctrl-C and Ctrl-\, gives those back to it (scripts/run.sh).
//
// The way: blockEndSignals(), first thing in main, before any thread starts, so that every thread
// keeps the four blocked and each waits until the program reads it (endSignalFile(), read by a
// thread of its own in the client, and by the server between the steps of its start-up and in its
// wait once it serves). A handler a library installs for one of
// them (an OpenCL compiler's, say) then never runs, whatever thread it was sent to, nor one over a
// signal started ignored.

// The end signals this process hears: the four, less those it was started with ignored (as
// blockEndSignals found them; before it, as they are now).
sigset_t endSignals();

// Blocks the four in the calling thread, and so in every thread it starts after; the set blocked,
// the one to wait for (a signal of it that endSignals leaves out is let go once waited for). A
// program this process starts by fork starts with them as this process started: unblocked, and
// ignored where they were (a blocked mask and an ignored signal, unlike a handler, are inherited
// across exec).
sigset_t blockEndSignals();

// The calling thread's next fork goes on with this program instead of starting another (a daemon's:
// the server forks first thing for --daemon): its child keeps the four blocked, to be read as here.
// Once; the forks after it start programs as above.
void continueInNextFork();

// The end signals as a descriptor the program waits on (signalfd): each of the four sent to the
// process is read there while blockEndSignals blocks it, whichever thread made the descriptor. Made
// once for the process and kept; non-blocking and closed on exec, or -1 when none could be made.
int endSignalFile();

// The next end signal the process hears waiting on the descriptor; 0 when none waits. One started
// ignored is read and let go.
int nextEndSignal(int descriptor);

// Ends the process at once as the signal's default action does (its exit status says killed by it),
// whatever handler a library installed and whichever thread calls it: for a second Ctrl-C while the
// quit is held up.
[[noreturn]] void endAtOnce(int signal);

} // namespace zu
