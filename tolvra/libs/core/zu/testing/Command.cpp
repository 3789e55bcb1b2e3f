/*
 * Runs a command line through /bin/sh as a ChildProcess and folds its end into an exit code and a
 * text.
 */
#include "zu/testing/Command.h"

#include "zu/testing/ChildProcess.h"

namespace zutest
{

CommandRun runCommand(const std::string& command, std::chrono::seconds watchdog)
{
    Program shell({"/bin/sh", "-c", command});
    shell.errorsWithOutput = true;
    ChildProcess child(shell, watchdog);
    const ChildEnd& end = child.end();
    CommandRun run;
    run.output = end.said;
    // Any other end leaves exitCode at -1 and puts its reason on a line of its own after the
    // output.
    if (end.how == ChildEnd::EXITED)
        run.exitCode = end.status;
    else
        run.output += std::string(run.output.empty() || run.output.back() == '\n' ? "" : "\n") +
                      "the command " + end.why;
    return run;
}

std::string shellQuoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

} // namespace zutest
