/*
 * Turns a wait status into a ChildEnd's how, status and why, and words a signal by its
 * abbreviation and description.
 */
#include "zu/testing/ChildEnd.h"

#include <cstring>
#include <sys/wait.h>

namespace zutest
{

namespace
{

std::string signalName(int signal)
{
    // Null for a number without an abbreviation, which then stands as digits; 11 gives "SEGV",
    // hence the prefix.
    const char* abbreviation = sigabbrev_np(signal);
    const std::string name = abbreviation ? std::string("SIG") + abbreviation : std::to_string(signal);
    return name + " (" + strsignal(signal) + ")";
}

} // namespace

namespace detail
{

void describeEnd(ChildEnd& end, int status, bool hung, std::chrono::seconds watchdog)
{
    // Asked first: a killed group's status would otherwise read as SIGNALLED.
    if (hung)
    {
        end.how = ChildEnd::HUNG;
        end.why = "hung: killed after " + std::to_string(watchdog.count()) + " s";
    }
    else if (WIFSIGNALED(status))
    {
        end.how = ChildEnd::SIGNALLED;
        end.status = WTERMSIG(status);
        end.why = "ended by " + signalName(end.status);
    }
    else
    {
        end.how = ChildEnd::EXITED;
        end.status = WEXITSTATUS(status);
        end.why = "exited with status " + std::to_string(end.status);
    }
}

} // namespace detail

} // namespace zutest
