#pragma once

#include "zu/testing/Processes.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace zutest
{

// A command run through the shell: its standard output and error together, and its exit code
// (-1 when it could not start or did not exit, as when its watchdog killed it).
struct CommandRun
{
    int exitCode = -1;
    std::string output;
};

// Runs the command as a ChildProcess's program (sh -c), whose watchdog ends a hang.
inline CommandRun runCommand(const std::string& command,
                             std::chrono::seconds watchdog = std::chrono::seconds(120))
{
    Program shell({"/bin/sh", "-c", command});
    shell.errorsWithOutput = true;
    ChildProcess child(shell, watchdog);
    const ChildEnd& end = child.end();
    CommandRun run;
    run.output = end.said;
    if (end.how == ChildEnd::EXITED)
        run.exitCode = end.status;
    else
        run.output += std::string(run.output.empty() || run.output.back() == '\n' ? "" : "\n") +
                      "the command " + end.why;
    return run;
}

// A path as one word of a shell command (paths of ours hold no quote).
inline std::string shellQuoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

} // namespace zutest
