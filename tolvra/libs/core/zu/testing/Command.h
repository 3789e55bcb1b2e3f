#pragma once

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
CommandRun runCommand(const std::string& command, std::chrono::seconds watchdog = std::chrono::seconds(120));

// A path as one word of a shell command (paths of ours hold no quote).
std::string shellQuoted(const std::filesystem::path& path);

} // namespace zutest
