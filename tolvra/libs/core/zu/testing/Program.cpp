#include "zu/testing/Program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace zutest
{

namespace
{

// This process's environment with each "NAME=value" given set over it, and each "NAME" alone left
// out; of two given for one name, the later holds.
std::vector<std::string> environmentWith(const std::vector<std::string>& variables)
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        environment.emplace_back(*variable);
    const auto nameOf = [](const std::string& variable) { return variable.substr(0, variable.find('=')); };
    for (const std::string& given : variables)
    {
        const std::string name = nameOf(given);
        environment.erase(std::remove_if(environment.begin(), environment.end(),
                                         [&](const std::string& variable)
                                         { return nameOf(variable) == name; }),
                          environment.end());
        if (given.find('=') != std::string::npos)
            environment.push_back(given);
    }
    return environment;
}

// The C strings of words, and the null pointer that ends such a list.
std::vector<char*> pointersTo(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The path of a program: as given when it names a folder, else the first of this process's PATH
// folders that holds it as a program, as a shell finds it; as given when none does (its start then
// fails, saying so).
std::string pathOf(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* folders = std::getenv("PATH");
    const std::string list = folders ? folders : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t from = 0; from <= list.size();)
    {
        const std::size_t colon = std::min(list.find(':', from), list.size());
        const std::string folder = list.substr(from, colon - from);
        const std::string path = (folder.empty() ? "." : folder) + "/" + program;
        struct stat found;
        if (::stat(path.c_str(), &found) == 0 && S_ISREG(found.st_mode) && access(path.c_str(), X_OK) == 0)
            return path;
        from = colon + 1;
    }
    return program;
}

// In a fork, safe calls only: descriptor as target in the program this process starts.
bool moveTo(int descriptor, int target)
{
    if (descriptor == target)
        return fcntl(descriptor, F_SETFD, 0) == 0;
    return dup2(descriptor, target) == target;
}

// In a fork, safe calls only: the session of its own that terminal (a pseudo-terminal's name) is
// the controlling terminal of, its standard input, output and error.
bool leadSessionOf(const char* terminal)
{
    if (setsid() < 0)
        return false;
    const int side = ::open(terminal, O_RDWR);
    if (side < 0 || ioctl(side, TIOCSCTTY, 0) != 0)
        return false;
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (dup2(side, standard) != standard)
            return false;
    return true;
}

// In a fork, safe calls only: the end signals as a user's shell gives them to a job it starts,
// whatever this process did with them: none blocked, none ignored.
bool endSignalsOfAJob()
{
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        if (sigaction(signal, &byDefault, nullptr) != 0)
            return false;
    sigset_t none;
    sigemptyset(&none);
    return sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
}

} // namespace

namespace detail
{

ProgramStart::ProgramStart(const Program& program)
    : arguments_(program.arguments), environment_(environmentWith(program.environment)),
      terminal_(program.terminal), outputToParent_(program.output != Program::Output::THIS_PROCESS),
      errorsWithOutput_(program.errorsWithOutput), parentDeathSignal_(program.parentDeathSignal),
      parent_(getpid())
{
    if (!arguments_.empty())
        arguments_.front() = pathOf(arguments_.front());
    argv_ = pointersTo(arguments_);
    envp_ = pointersTo(environment_);
}

void ProgramStart::run(const ParentEnds& parent, int thrown) const
{
    const auto standardFiles = [&]
    {
        if (!terminal_.empty())
            return leadSessionOf(terminal_.c_str());
        if (!moveTo(parent.fromParent, STDIN_FILENO))
            return false;
        if (!outputToParent_)
            return true;
        return moveTo(parent.toParent, STDOUT_FILENO) &&
               (!errorsWithOutput_ || dup2(STDOUT_FILENO, STDERR_FILENO) == STDERR_FILENO);
    };
    // The signal it is sent when the parent's thread that started it ends; none when the parent
    // has ended already.
    const auto endsWithItsParent = [&]
    {
        return parentDeathSignal_ == 0 ||
               (prctl(PR_SET_PDEATHSIG, parentDeathSignal_) == 0 && getppid() == parent_);
    };
    if (standardFiles() && endSignalsOfAJob() && endsWithItsParent())
        execve(argv_[0], argv_.data(), envp_.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t told = ::write(thrown, &error, sizeof error);
    _exit(127);
}

} // namespace detail

} // namespace zutest
