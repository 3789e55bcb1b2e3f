#pragma once

#include "zu/testing/Processes.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zutest
{

// Work of a case that needs a process of its own and more than a fork of the case's process may do
// where other threads of it run (a Qt program's event thread): the test program started again as a
// ChildProcess's program, which runs the part named in place of its cases, before it starts a
// thread. The part reads the lines the case tells it and says its own (ParentEnds: its standard
// input and output); what it returns is the program's exit status.
using ProgramPart = std::function<int(const std::vector<std::string>& arguments, const ParentEnds& parent)>;

namespace detail
{

inline std::map<std::string, ProgramPart>& programParts()
{
    static std::map<std::string, ProgramPart> parts;
    return parts;
}

constexpr char partOption[] = "--zutest-part=";

} // namespace detail

// A part under its name, from a static of the test's file.
struct NamedPart
{
    NamedPart(const std::string& name, ProgramPart part) { detail::programParts()[name] = std::move(part); }
};

// The test program started again to run the part named with the arguments given.
inline Program partProgram(const std::string& name, const std::vector<std::string>& arguments)
{
    Program program{{"/proc/self/exe", detail::partOption + name}, {}};
    program.arguments.insert(program.arguments.end(), arguments.begin(), arguments.end());
    return program;
}

// First in the main of a test program that has parts: the exit status of the part this process was
// started for; -1 when it was started for its cases.
inline int runProgramPart(int argc, char** argv)
{
    const std::size_t length = sizeof detail::partOption - 1;
    if (argc < 2 || std::strncmp(argv[1], detail::partOption, length) != 0)
        return -1;
    const auto part = detail::programParts().find(argv[1] + length);
    if (part == detail::programParts().end())
    {
        std::fprintf(stderr, "this test program has no part %s\n", argv[1] + length);
        return 2;
    }
    return part->second(std::vector<std::string>(argv + 2, argv + argc),
                        ParentEnds{STDOUT_FILENO, STDIN_FILENO});
}

} // namespace zutest
