#pragma once

#include "tests/cl_morlund/GaussFilterNode.h"
#include "tests/cl_morlund/ImageFilterNodes.h"
#include "tests/cl_morlund/NodeCreators.h"
#include "tests/cl_morlund/ScriptSession.h"

// Creators of device node kinds that take no creation arguments: each node works in the session's
// environment.
template <typename T> class DeviceNodeCreatorFactory : public CreatorCommandFactory<Node>
{
public:
    std::unique_ptr<Node> create(ScriptSession& session) override
    {
        return std::make_unique<T>(session.environment(name()));
    }
};

class GaussFilterNodeCreator : public DeviceNodeCreatorFactory<GaussFilterNode>
{
public:
    const char* name() const override { return "gaussFilter"; }
};

class MixNodeCreator : public DeviceNodeCreatorFactory<MixNode>
{
public:
    const char* name() const override { return "fade"; }
};

class MaskNodeCreator : public DeviceNodeCreatorFactory<MaskNode>
{
public:
    const char* name() const override { return "mask"; }
};

class MosaicNodeCreator : public DeviceNodeCreatorFactory<MosaicNode>
{
public:
    const char* name() const override { return "mosaic"; }
};

class ConvertColorNodeCreator : public DeviceNodeCreatorFactory<ConvertColorNode>
{
public:
    const char* name() const override { return "convertColor"; }
};

class TargetMatchingNodeCreator : public DeviceNodeCreatorFactory<TargetMatchingNode>
{
public:
    const char* name() const override { return "targetMatching"; }
};

// Output width and height (ints).
class TransformNodeCreator : public CreatorCommandFactory<Node>
{
public:
    const char* name() const override { return "transformNode"; }
    std::unique_ptr<Node> create(ScriptSession& session) override;
};

// The video's file name below the media folder.
class VideoNodeCreator : public CreatorCommandFactory<Node>
{
public:
    const char* name() const override { return "videoNode"; }
    std::unique_ptr<Node> create(ScriptSession& session) override;
};

// Registers the commands of a scene script, their creators and handlers, in the order the test
// registers them.
void registerSceneCommands(CommandRegistry& registry);
