/*
 * Finds the files of a source tree and records what a run read as a make rule, for a build to know
 * when to run again. The list comes from git, or from a walk of the folders when git gives none.
 * The caller adds git's index to the rule's inputs, since a file newly tracked changes the list
 * without touching any file read before. The functions share no state.
 */
#include "checks/TreeFiles.h"

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace checks
{

std::vector<std::string> trackedFiles(const fs::path& root)
{
    std::vector<std::string> files;
    const std::string command = "git -C '" + root.string() + "' ls-files 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe))
        {
            std::string name = buffer;
            if (!name.empty() && name.back() == '\n')
                name.pop_back();
            files.push_back(name);
        }
        if (pclose(pipe) == 0 && !files.empty())
            return files;
    }
    // A git that failed midway may have left names here, which the walk would list twice.
    files.clear();
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    {
        const std::string name = it->path().filename().string();
        // Not entered: ".git", "build", but also "build-debug" or "builder", as only the beginning
        // counts.
        if (it->is_directory() && (name.rfind('.', 0) == 0 || name.rfind("build", 0) == 0))
            it.disable_recursion_pending();
        else if (it->is_regular_file())
            files.push_back(fs::relative(it->path(), root).generic_string());
    }
    return files;
}

std::optional<fs::path> gitIndex(const fs::path& root)
{
    const std::string command = "git -C '" + root.string() + "' rev-parse --git-path index 2>/dev/null";
    std::string path;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe))
            path += buffer;
        if (pclose(pipe) != 0)
            return std::nullopt;
    }
    path = path.substr(0, path.find('\n'));
    // For a blank line find_last_not_of gives npos, and npos + 1 is 0, so the path becomes empty.
    path = path.substr(0, path.find_last_not_of(" \t\r") + 1);
    if (path.empty())
        return std::nullopt;
    // An absolute path from git replaces root here; a relative one is joined to it.
    return (root / path).lexically_normal();
}

bool writeDepfile(const fs::path& depfile, const fs::path& output, const std::vector<fs::path>& inputs)
{
    const auto escaped = [](const fs::path& path)
    {
        std::string text;
        for (char c : path.string())
        {
            if (c == ' ' || c == '#' || c == '\\')
                text += '\\';
            text += c == '$' ? "$$" : std::string(1, c);
        }
        return text;
    };
    std::ofstream out(depfile, std::ios::trunc);
    out << escaped(output) << ":";
    for (const fs::path& input : inputs)
        out << " \\\n  " << escaped(input);
    out << "\n";
    return bool(out);
}

} // namespace checks
