#pragma once

#include <chrono>

namespace corvane::server
{

// Thrown where the start-up looks for the end signals and one came: the start-up stops there, what
// it made going as it unwinds, and the server ends as told.
struct StopTold
{
    int signal;
};

// The end signals as the server hears them from its first instant: blocked in every thread since
// main (zu::blockEndSignals), each waits on the program's one descriptor for them
// (zu::endSignalFile) until it is read here. The start-up looks between the pieces of its long steps
// (the bundle's files read, compressed and written into the stream file; the accounts file's
// entries); once up, the server waits for one.
class EndSignalWatch
{
public:
    // Throws when the system gives no descriptor for the signals.
    EndSignalWatch();

    // Throws StopTold once an end signal came. A look is a system call, and a long step's pieces
    // come far more often than a look is needed: it looks a thousand times a second at most.
    void stopIfTold();
    // The first end signal, waited for when none came yet.
    int wait();

private:
    // Reads what came, keeping the first.
    void look();

    int descriptor;
    int heard = 0;
    std::chrono::steady_clock::time_point nextLook;
};

} // namespace corvane::server
