#pragma once

#include "cvx/cl/Program.h"

#include <string>
#include <vector>

class DeviceNode;
class OClEnvironment;
class OClQueue;

// How the test's programs are built: in the work environment's context, from sources below the
// read folder of the run it serves, with the descriptor's "binary" option.
struct ProgramSetting
{
    OClEnvironment& environment;
    bool binary = false;
};

// Loads a program from source files in the setting's environment and hands it to the environment,
// which owns it from then on.
cvx::cl::Program& loadEnvironmentProgram(const ProgramSetting& setting,
                                         const std::vector<std::string>& sources,
                                         const cvx::cl::ProgramOptions& options = cvx::cl::ProgramOptions());

// The work queue of the node's environment whose index the node's int attribute id holds; an
// error naming the node kind when the attribute is missing or no such queue exists.
OClQueue& queueOf(DeviceNode& node, int id, const char* nodeKind);
