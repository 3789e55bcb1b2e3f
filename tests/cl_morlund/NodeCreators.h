#pragma once

#include "tests/cl_morlund/Commands.h"
#include "tests/cl_morlund/Node.h"

// Creators of node kinds that take no creation arguments.
template <typename T> class NodeCreatorFactory : public CreatorCommandFactory<Node>
{
public:
    std::unique_ptr<Node> create(ScriptSession&) override { return std::make_unique<T>(); }
};

class DummyNodeCreator : public NodeCreatorFactory<Node>
{
public:
    const char* name() const override { return "dummy"; }
};

// A float list of x, y pairs; any other value makes a node with an empty path.
class SplineNodeCreator : public CreatorCommandFactory<Node>
{
public:
    const char* name() const override { return "splineNode"; }
    std::unique_ptr<Node> create(ScriptSession& session) override;
};

// Dimension (1 or 2), element type ("int" or "float"), key times, key values; null for anything else.
class InterpolateNodeCreator : public CreatorCommandFactory<Node>
{
public:
    const char* name() const override { return "interpolate"; }
    std::unique_ptr<Node> create(ScriptSession& session) override;
};

// "multiple", 1, "int" or "float"; null for anything else.
class AttribOperationNodeCreator : public CreatorCommandFactory<Node>
{
public:
    const char* name() const override { return "attributeOperationNode"; }
    std::unique_ptr<Node> create(ScriptSession& session) override;
};
