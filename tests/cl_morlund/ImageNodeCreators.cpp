/*
 * Builds the nodes that take creation arguments and fills the registry with the commands of a
 * scene script. Each creator reads its arguments from the session in script order, checks their
 * types, fetches the work environment and only then constructs the node, so an argument of the
 * wrong type throws before there is a node. Commands that depend on a node or attribute kind get
 * their creators and handlers first and are then handed to the registry.
 */
#include "tests/cl_morlund/ImageNodeCreators.h"

#include "tests/cl_morlund/AttributeHandlers.h"
#include "tests/cl_morlund/OClEnvironment.h"
#include "tests/cl_morlund/ScriptSession.h"
#include "tests/cl_morlund/TransformNode.h"
#include "tests/cl_morlund/VideoNode.h"

std::unique_ptr<Node> TransformNodeCreator::create(ScriptSession& session)
{
    // Both arguments are read before either is checked, so the reads follow the script's order
    // whatever the types are.
    Variant width, height;
    session.readValue(width);
    session.readValue(height);
    // The type checks must stay ahead of the size checks, which dereference the result of
    // get<int>().
    if (!width.is<int>())
        throw ScriptError("transformNodeCreator 1th attribute type must be int");
    if (!height.is<int>())
        throw ScriptError("transformNodeCreator 2nd attribute type must be int");
    // The node's tables and buffers have one entry per output column and row.
    if (*width.get<int>() <= 0 || *height.get<int>() <= 0)
        throw ScriptError("transformNodeCreator output size must be positive");
    OClEnvironment& environment = session.environment("transformNodeCreator");
    // The output is an image of that size.
    environment.checkImageSize(*width.get<int>(), *height.get<int>(), "transformNodeCreator output");
    // A span per output column and row, in host tables and device buffers.
    const unsigned long long spans = static_cast<unsigned long long>(*width.get<int>()) + *height.get<int>();
    // Booked before the node is built. For 640 x 360 that is 1000 spans, counted twice: once for
    // the host tables and once for the device buffers. The sum is formed in unsigned long long, so
    // two large ints cannot overflow it.
    session.keepBytes(2 * QXE::heapBytes(spans * sizeof(TransformNode::Span)),
                      "the tables of a transformNode");
    return std::make_unique<TransformNode>(environment, *width.get<int>(), *height.get<int>());
}

std::unique_ptr<Node> VideoNodeCreator::create(ScriptSession& session)
{
    Variant fileName;
    session.readValue(fileName);
    const std::string* name = fileName.get<std::string>();
    if (!name)
        throw ScriptError("videoNodeCreator 1th attribute type must be string");
    // Fetched outside the try block, so an error raised here keeps its own type instead of
    // becoming a DataFileError.
    OClEnvironment& environment = session.environment("videoNodeCreator");
    try
    {
        return std::make_unique<VideoNode>(environment, *name);
    }
    catch (const std::exception& e)
    {
        // The name pointer refers into fileName, which is declared outside the try block and so is
        // still alive here.
        throw DataFileError(std::string(e.what()) + " (video " + *name + ")");
    }
}

void registerSceneCommands(CommandRegistry& registry)
{
    registry.add(std::make_unique<SetVariableCommand>());
    registry.add(std::make_unique<GetNodeAttributeCommand>());
    registry.add(std::make_unique<SetNodeAttributeCommand>());
    registry.add(std::make_unique<ConnectNodeCommand>());

    // The handlers have to be added before the move below, which leaves setValue empty.
    auto setValue = std::make_unique<SetNodeAttributeValueCommand>();
    setValue->addHandler(std::make_unique<ValueAttributeHandler>());
    setValue->addHandler(std::make_unique<VectorAttributeHandler>());
    setValue->addHandler(std::make_unique<ImageAttributeHandler>());
    registry.add(std::move(setValue));

    // Gets the plain value handler alone: vectors and images can be set through the command above
    // but have no handler here for reading.
    auto getValue = std::make_unique<GetNodeAttributeValueCommand>();
    getValue->addHandler(std::make_unique<ValueAttributeHandler>());
    registry.add(std::move(getValue));

    auto createNode = std::make_unique<NodeCreatorCommand>();
    createNode->addCreator(std::make_unique<GaussFilterNodeCreator>());
    createNode->addCreator(std::make_unique<SplineNodeCreator>());
    createNode->addCreator(std::make_unique<VideoNodeCreator>());
    createNode->addCreator(std::make_unique<TransformNodeCreator>());
    createNode->addCreator(std::make_unique<AttribOperationNodeCreator>());
    createNode->addCreator(std::make_unique<TargetMatchingNodeCreator>());
    createNode->addCreator(std::make_unique<MaskNodeCreator>());
    createNode->addCreator(std::make_unique<MosaicNodeCreator>());
    createNode->addCreator(std::make_unique<InterpolateNodeCreator>());
    createNode->addCreator(std::make_unique<DummyNodeCreator>());
    createNode->addCreator(std::make_unique<ConvertColorNodeCreator>());
    createNode->addCreator(std::make_unique<MixNodeCreator>());
    registry.add(std::move(createNode));

    // The handler classes used above serve here as creators too, in instances of their own.
    auto createAttribute = std::make_unique<NodeAttributeCreatorCommand>();
    createAttribute->addCreator(std::make_unique<ValueAttributeHandler>());
    createAttribute->addCreator(std::make_unique<VectorAttributeHandler>());
    createAttribute->addCreator(std::make_unique<ImageAttributeHandler>());
    registry.add(std::move(createAttribute));
}
