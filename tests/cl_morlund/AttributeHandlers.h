#pragma once

#include "tests/cl_morlund/Commands.h"
#include "tests/cl_morlund/Node.h"

// Each is the creator of its attribute kinds and their value handler.

// Creates ValueAttribute<int|float> from the type text; sets and reads their values.
class ValueAttributeHandler : public CreatorCommandFactory<NodeAttribute>, public NodeAttributeValueHandler
{
public:
    const char* name() const override { return "valueAttribute"; }
    std::unique_ptr<NodeAttribute> create(ScriptSession& session) override;
    bool setValue(NodeAttribute* attribute, ScriptSession& session) override;
    bool getValue(NodeAttribute* attribute, Variant& output) override;
};

// Creates VectorAttribute<2|3, int|float> from a size and type text; sets them from a list of
// exactly their size and element type.
class VectorAttributeHandler : public CreatorCommandFactory<NodeAttribute>, public NodeAttributeValueHandler
{
public:
    const char* name() const override { return "vectorAttribute"; }
    std::unique_ptr<NodeAttribute> create(ScriptSession& session) override;
    bool setValue(NodeAttribute* attribute, ScriptSession& session) override;
    bool getValue(NodeAttribute*, Variant&) override { return false; }
};

// Creates an image of width x height; sets its pixels from a PNG picture below the read path.
class ImageAttributeHandler : public CreatorCommandFactory<NodeAttribute>, public NodeAttributeValueHandler
{
public:
    const char* name() const override { return "imageAttribute"; }
    std::unique_ptr<NodeAttribute> create(ScriptSession& session) override;
    bool setValue(NodeAttribute* attribute, ScriptSession& session) override;
    bool getValue(NodeAttribute*, Variant&) override { return false; }
};
