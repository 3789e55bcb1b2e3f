#pragma once

#include "cvx/cl/Program.h"

#include <string>
#include <vector>

class Node;
class OClQueue;

// Where the test's programs come from: the descriptor's folders and its "binary" option.
struct ProgramPaths
{
    std::string readPath;
    std::string writePath;
    bool binary = false;
};

// Loads a program from source files below the read path in the work environment's context and
// hands it to the environment, which owns it from then on.
cvx::cl::Program& loadEnvironmentProgram(const ProgramPaths& paths, const std::vector<std::string>& sources,
                                         const cvx::cl::ProgramOptions& options = cvx::cl::ProgramOptions());

// The work queue whose index the node's int attribute id holds; an error naming the node kind
// when the attribute is missing or no such queue exists.
OClQueue& queueOf(Node& node, int id, const char* nodeKind);
