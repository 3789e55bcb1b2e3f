/*
 * Keeps a test program's parts by name and starts the program again to run one: partProgram puts
 * the name in the first argument, where runProgramPart finds it.
 */
#include "zu/testing/ProgramParts.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>
#include <utility>

namespace zutest
{

namespace
{

std::map<std::string, ProgramPart>& programParts()
{
    // Made at first use, so that a NamedPart static of another file can register in whatever order
    // the files' statics are initialized.
    static std::map<std::string, ProgramPart> parts;
    return parts;
}

constexpr char partOption[] = "--zutest-part=";

} // namespace

NamedPart::NamedPart(const std::string& name, ProgramPart part)
{
    programParts()[name] = std::move(part);
}

Program partProgram(const std::string& name, const std::vector<std::string>& arguments)
{
    Program program{{"/proc/self/exe", partOption + name}, {}};
    program.arguments.insert(program.arguments.end(), arguments.begin(), arguments.end());
    return program;
}

int runProgramPart(int argc, char** argv)
{
    // Less the terminating null: of "--zutest-part=echo", argv[1] + length is "echo".
    const std::size_t length = sizeof partOption - 1;
    if (argc < 2 || std::strncmp(argv[1], partOption, length) != 0)
        return -1;
    const auto part = programParts().find(argv[1] + length);
    if (part == programParts().end())
    {
        std::fprintf(stderr, "this test program has no part %s\n", argv[1] + length);
        return 2;
    }
    return part->second(std::vector<std::string>(argv + 2, argv + argc),
                        ParentEnds{STDOUT_FILENO, STDIN_FILENO});
}

} // namespace zutest
