#include "tests/cl_morlund/ProgramLoading.h"

#include "tests/cl_morlund/Node.h"
#include "tests/cl_morlund/OClEnvironment.h"

cvx::cl::Program& loadEnvironmentProgram(const ProgramPaths& paths, const std::vector<std::string>& sources,
                                         const cvx::cl::ProgramOptions& options)
{
    return *OClEnvironment::instance()->addProgram(cvx::cl::loadProgram(
        OClEnvironment::instance()->context(), paths.readPath, sources, paths.binary, options));
}

OClQueue& queueOf(Node& node, int id, const char* nodeKind)
{
    const int index = requireAttribute<ValueAttribute<int>>(node, id, nodeKind).value;
    OClQueue* queue = OClEnvironment::instance()->queue(index);
    if (!queue)
        throw std::runtime_error(std::string(nodeKind) + " node: attribute " + std::to_string(id) +
                                 " names queue " + std::to_string(index) + ", which does not exist");
    return *queue;
}
