#pragma once

#include "tests/cl_morlund/Variant.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class Node;
class NodeAttribute;
class ScriptSession;

// What "#name" calls: reads its own arguments from the session, acts, and produces one value.
// Arguments are all read before any is checked; a failed check raises its text.
class Command
{
public:
    virtual ~Command() = default;
    virtual const char* name() const = 0;
    virtual Variant& execute(Variant& output, ScriptSession& session) = 0;
};

// The commands by name; the first registration of a name wins.
class CommandRegistry
{
public:
    // Starts with "call", "if" and "compare".
    CommandRegistry();
    ~CommandRegistry();
    CommandRegistry(const CommandRegistry&) = delete;
    CommandRegistry& operator=(const CommandRegistry&) = delete;

    void add(std::unique_ptr<Command> command);
    Command* find(const std::string& name) const;

    std::map<std::string, std::unique_ptr<Command>> commands;
};

// Builds one kind of object by its type keyword, reading the creation arguments from the session.
template <typename T> class CreatorCommandFactory
{
public:
    virtual ~CreatorCommandFactory() = default;
    virtual const char* name() const = 0;
    // Null when the arguments choose nothing this creator makes.
    virtual std::unique_ptr<T> create(ScriptSession& session) = 0;
};

// Writes and reads the values of the attribute kinds it owns; false for any other kind.
class NodeAttributeValueHandler
{
public:
    virtual ~NodeAttributeValueHandler() = default;
    virtual bool setValue(NodeAttribute* attribute, ScriptSession& session) = 0;
    virtual bool getValue(NodeAttribute* attribute, Variant& output) = 0;
};

class CallFunctionCommand : public Command
{
public:
    const char* name() const override { return "call"; }
    Variant& execute(Variant& output, ScriptSession& session) override;
};

class IfCommand : public Command
{
public:
    const char* name() const override { return "if"; }
    Variant& execute(Variant& output, ScriptSession& session) override;
};

class CompareCommand : public Command
{
public:
    const char* name() const override { return "compare"; }
    Variant& execute(Variant& output, ScriptSession& session) override;
};

class SetVariableCommand : public Command
{
public:
    const char* name() const override { return "setVariable"; }
    Variant& execute(Variant& output, ScriptSession& session) override;
};

class ConnectNodeCommand : public Command
{
public:
    const char* name() const override { return "connectNode"; }
    Variant& execute(Variant& output, ScriptSession& session) override;
};

class GetNodeAttributeCommand : public Command
{
public:
    const char* name() const override { return "getNodeAttribute"; }
    Variant& execute(Variant& output, ScriptSession& session) override;
};

class SetNodeAttributeCommand : public Command
{
public:
    const char* name() const override { return "setNodeAttribute"; }
    Variant& execute(Variant& output, ScriptSession& session) override;
};

class SetNodeAttributeValueCommand : public Command
{
public:
    const char* name() const override { return "setAttributeValue"; }
    Variant& execute(Variant& output, ScriptSession& session) override;
    void addHandler(std::unique_ptr<NodeAttributeValueHandler> handler)
    {
        handlers.push_back(std::move(handler));
    }

    std::vector<std::unique_ptr<NodeAttributeValueHandler>> handlers;
};

class GetNodeAttributeValueCommand : public Command
{
public:
    const char* name() const override { return "getAttributeValue"; }
    Variant& execute(Variant& output, ScriptSession& session) override;
    void addHandler(std::unique_ptr<NodeAttributeValueHandler> handler)
    {
        handlers.push_back(std::move(handler));
    }

    std::vector<std::unique_ptr<NodeAttributeValueHandler>> handlers;
};

// "createNode" and "createAttribute": a type keyword, then what its creator reads. The session
// adopts what the creator made; an unknown keyword produces false and reads nothing more.
template <typename T> class CreatorCommand : public Command
{
public:
    Variant& execute(Variant& output, ScriptSession& session) override;
    // The first creator of a keyword wins.
    void addCreator(std::unique_ptr<CreatorCommandFactory<T>> creator)
    {
        const std::string keyword = creator->name();
        creators.emplace(keyword, std::move(creator));
    }

    std::map<std::string, std::unique_ptr<CreatorCommandFactory<T>>> creators;
};

class NodeCreatorCommand : public CreatorCommand<Node>
{
public:
    const char* name() const override { return "createNode"; }
};

class NodeAttributeCreatorCommand : public CreatorCommand<NodeAttribute>
{
public:
    const char* name() const override { return "createAttribute"; }
};
