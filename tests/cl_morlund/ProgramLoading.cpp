/*
 * Ties nodes to the environment that owns their programs and queues: a loaded program is stored
 * there, a queue is looked up there by index, and the references returned last no longer than that
 * environment.
 */
#include "tests/cl_morlund/ProgramLoading.h"

#include "tests/cl_morlund/Node.h"
#include "tests/cl_morlund/OClEnvironment.h"

cvx::cl::Program& loadEnvironmentProgram(const ProgramSetting& setting,
                                         const std::vector<std::string>& sources,
                                         const cvx::cl::ProgramOptions& options)
{
    OClEnvironment& environment = setting.environment;
    return *environment.addProgram(
        cvx::cl::loadProgram(environment.context(), sources, setting.binary, options));
}

OClQueue& queueOf(DeviceNode& node, int id, const char* nodeKind)
{
    const int index = requireAttribute<ValueAttribute<int>>(node, id, nodeKind).value;
    OClQueue* queue = node.environment.queue(index);
    // The lookup gives null for a bad index, so the reference below is formed only after this
    // test.
    if (!queue)
        throw std::runtime_error(std::string(nodeKind) + " node: attribute " + std::to_string(id) +
                                 " names queue " + std::to_string(index) + ", which does not exist");
    return *queue;
}
