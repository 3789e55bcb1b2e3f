#pragma once

#include <csignal>

namespace zu
{

// How a program is told to end by its user's session: a logout or kill (SIGTERM), a closed terminal
// (SIGHUP), Ctrl-C (SIGINT) and Ctrl-\ (SIGQUIT). A program hears them, through one of the two ways
// below, and ends as its user's quit ends it: its files and its sockets removed, nothing half saved.
// One the process was started with ignored (nohup, a shell's background job) stays ignored.

// The end signals this process hears: the four, less those it was started with ignored.
sigset_t endSignals();

// The end signals as bytes on a pipe, for a program that waits in an event loop and starts other
// programs: each signal heard writes its number to the pipe (all that a handler may safely do) and
// the program reads it where it waits for its events. Handlers, unlike a blocked mask, are not
// inherited by the programs it starts. Set up once for the process and kept; the pipe's read end
// (non-blocking, closed on exec), or -1 when no pipe could be made.
int endSignalPipe();

// The next end signal waiting in the pipe; 0 when none waits.
int nextEndSignal(int pipe);

} // namespace zu
