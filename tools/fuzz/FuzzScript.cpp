// The video-composition script interpreter with the commands that need no device: variables,
// functions, calls, conditions, comparisons, the nodes and attributes made on the host, their
// values and connections, and the graph under $rootNode evaluated, all on a small memory budget.
#include "tests/cl_morlund/AttributeHandlers.h"
#include "tests/cl_morlund/Commands.h"
#include "tests/cl_morlund/Node.h"
#include "tests/cl_morlund/NodeCreators.h"
#include "tests/cl_morlund/ScriptSession.h"
#include "tools/fuzz/FuzzInput.h"

#include <cstdio>
#include <cstdlib>

namespace
{

std::unique_ptr<CommandRegistry> hostCommands()
{
    auto registry = std::make_unique<CommandRegistry>();
    registry->add(std::make_unique<SetVariableCommand>());
    registry->add(std::make_unique<GetNodeAttributeCommand>());
    registry->add(std::make_unique<SetNodeAttributeCommand>());
    registry->add(std::make_unique<ConnectNodeCommand>());

    auto setValue = std::make_unique<SetNodeAttributeValueCommand>();
    setValue->addHandler(std::make_unique<ValueAttributeHandler>());
    setValue->addHandler(std::make_unique<VectorAttributeHandler>());
    registry->add(std::move(setValue));

    auto getValue = std::make_unique<GetNodeAttributeValueCommand>();
    getValue->addHandler(std::make_unique<ValueAttributeHandler>());
    registry->add(std::move(getValue));

    auto createNode = std::make_unique<NodeCreatorCommand>();
    createNode->addCreator(std::make_unique<DummyNodeCreator>());
    createNode->addCreator(std::make_unique<SplineNodeCreator>());
    createNode->addCreator(std::make_unique<InterpolateNodeCreator>());
    createNode->addCreator(std::make_unique<AttribOperationNodeCreator>());
    registry->add(std::move(createNode));

    auto createAttribute = std::make_unique<NodeAttributeCreatorCommand>();
    createAttribute->addCreator(std::make_unique<ValueAttributeHandler>());
    createAttribute->addCreator(std::make_unique<VectorAttributeHandler>());
    registry->add(std::move(createAttribute));
    return registry;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::unique_ptr<CommandRegistry> registry = hostCommands();
    // A small budget: a script whose values, functions or nodes grow meets it within the fuzzer's
    // memory limit, and every path that charges it is taken.
    QXE::RunContext run;
    QXE::MemoryBudget& budget = run.budget();
    budget.limit = 8 << 20;
    {
        const std::string script = corvane::fuzz::text(data, size);
        ScriptSession session(registry.get(), &run);
        session.execute(script.c_str());
        // The graph the script built runs as a pass would run it; its nodes may refuse their attributes.
        if (Node* const* root = session.variable("rootNode").get<Node*>())
            try
            {
                if (*root)
                    (*root)->evaluate();
            }
            catch (const std::exception&)
            {
            }
    }
    // What the session held went with it: a byte left charged is a charge without its release.
    if (budget.used() != 0)
    {
        std::fprintf(stderr, "%llu bytes left charged after the session ended\n", budget.used());
        std::abort();
    }
    return 0;
}
