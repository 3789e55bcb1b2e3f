#pragma once

#include "zu/testing/Pipes.h"
#include "zu/testing/Program.h"

#include <functional>
#include <string>
#include <vector>

namespace zutest
{

// Work of a case that needs a process of its own and more than a fork of the case's process may do
// where other threads of it run (a Qt program's event thread): the test program started again as a
// ChildProcess's program, which runs the part named in place of its cases, before it starts a
// thread. The part reads the lines the case tells it and says its own (ParentEnds: its standard
// input and output); what it returns is the program's exit status.
using ProgramPart = std::function<int(const std::vector<std::string>& arguments, const ParentEnds& parent)>;

// A part under its name, from a static of the test's file.
struct NamedPart
{
    NamedPart(const std::string& name, ProgramPart part);
};

// The test program started again to run the part named with the arguments given.
Program partProgram(const std::string& name, const std::vector<std::string>& arguments);

// First in the main of a test program that has parts: the exit status of the part this process was
// started for; -1 when it was started for its cases.
int runProgramPart(int argc, char** argv);

} // namespace zutest
