/*
 * Carries out the commands a script calls by name: calling and choosing functions, calculating,
 * setting variables, and creating, linking and filling nodes. The caller finds a command in the
 * registry and runs execute, which reads arguments from the session in script order, checks their
 * types, acts, and leaves one value in output. Type checks throw before a node or variable is
 * changed. Objects made here are adopted by the session and travel between commands as plain
 * pointers inside a Variant.
 */
#include "tests/cl_morlund/Commands.h"

#include "tests/cl_morlund/Node.h"
#include "tests/cl_morlund/ScriptSession.h"

#include <climits>
#include <cstdint>

namespace
{

// Keeps the low 32 bits of the value, read as a signed int: 2147483647 + 1 arrives as 2147483648
// and leaves as -2147483648.
int wrapped(std::int64_t value)
{
    return static_cast<int>(static_cast<std::uint32_t>(value));
}

// + - * /: ints wrap on overflow as the device's 32-bit arithmetic does, instead of being undefined.
Variant arithmetic(int a, ScriptOperation::Code code, int b)
{
    switch (code)
    {
    case ScriptOperation::Add:
        // One operand is widened first, so the sum is formed in 64 bits; the product of two ints
        // fits there too.
        return Variant(wrapped(std::int64_t(a) + b));
    case ScriptOperation::Subtract:
        return Variant(wrapped(std::int64_t(a) - b));
    case ScriptOperation::Multiply:
        return Variant(wrapped(std::int64_t(a) * b));
    // A code not listed above divides, truncating toward zero: -7 / 2 gives -3. Both refused cases
    // are undefined for ints in C++.
    default:
        if (b == 0)
            throw ScriptError("compare int division by zero");
        if (a == INT_MIN && b == -1)
            throw ScriptError("compare int division overflows: smallest int by -1");
        return Variant(a / b);
    }
}

Variant arithmetic(float a, ScriptOperation::Code code, float b)
{
    switch (code)
    {
    case ScriptOperation::Add:
        return Variant(a + b);
    case ScriptOperation::Subtract:
        return Variant(a - b);
    case ScriptOperation::Multiply:
        return Variant(a * b);
    default:
        return Variant(a / b);
    }
}

// Comparisons with a float that is not a number are false, as the float operators give them.
template <typename T> Variant evaluate(T a, ScriptOperation::Code code, T b)
{
    switch (code)
    {
    case ScriptOperation::Less:
        return Variant(a < b);
    case ScriptOperation::LessEqual:
        return Variant(a <= b);
    case ScriptOperation::Equal:
        return Variant(a == b);
    case ScriptOperation::Greater:
        return Variant(a > b);
    case ScriptOperation::GreaterEqual:
        return Variant(a >= b);
    // A code that is no comparison goes to the arithmetic overload for T, so the result is an int
    // or float here and a bool above.
    default:
        return arithmetic(a, code, b);
    }
}

ScriptFunction* functionOf(const Variant& value)
{
    ScriptFunction* const* function = value.get<ScriptFunction*>();
    return function ? *function : nullptr;
}

} // namespace

CommandRegistry::CommandRegistry()
{
    add(std::make_unique<CallFunctionCommand>());
    add(std::make_unique<IfCommand>());
    add(std::make_unique<CompareCommand>());
}

CommandRegistry::~CommandRegistry()
{
    for (auto& entry : commands)
        entry.second.reset();
}

void CommandRegistry::add(std::unique_ptr<Command> command)
{
    // The name is copied before the pointer is moved from. If the name is taken, emplace leaves
    // the map as it was and the new command is destroyed.
    const std::string name = command->name();
    commands.emplace(name, std::move(command));
}

Command* CommandRegistry::find(const std::string& name) const
{
    const auto found = commands.find(name);
    return found == commands.end() ? nullptr : found->second.get();
}

Variant& CallFunctionCommand::execute(Variant& output, ScriptSession& session)
{
    Variant f;
    session.readValue(f);
    if (!f.is<ScriptFunction*>())
        throw ScriptError("call 1th parameter type must be ScriptFunction*");
    // The function is handed to the session; the command's own value is the function itself, not a
    // result of its body.
    session.push(functionOf(f));
    output = f;
    return output;
}

Variant& IfCommand::execute(Variant& output, ScriptSession& session)
{
    Variant condition, then, otherwise;
    session.readValue(condition);
    session.readValue(then);
    session.readValue(otherwise);
    if (!condition.is<bool>())
        throw ScriptError("call 1th parameter type must be boolean");
    if (!then.is<ScriptFunction*>())
        throw ScriptError("call 2nd parameter type must be ScriptFunction*");
    if (!otherwise.is<ScriptFunction*>())
        throw ScriptError("call 3rd parameter type must be ScriptFunction*");
    // Both branches have to be functions, even the one not chosen, since the checks come before
    // the choice. The value is true whichever branch is pushed.
    session.push(functionOf(*condition.get<bool>() ? then : otherwise));
    output = Variant(true);
    return output;
}

Variant& CompareCommand::execute(Variant& output, ScriptSession& session)
{
    Variant a, operation, b;
    session.readValue(a);
    session.readValue(operation);
    session.readValue(b);
    const ScriptOperation* op = operation.get<ScriptOperation>();
    if (!op)
        throw ScriptError("call 2nd parameter type must be ScriptOperation");
    // Neither type is converted to the other: 1 against 1.0 throws, while 1 against 2 is evaluated
    // as ints.
    if (a.is<int>() && b.is<int>())
        output = evaluate(*a.get<int>(), op->code, *b.get<int>());
    else if (a.is<float>() && b.is<float>())
        output = evaluate(*a.get<float>(), op->code, *b.get<float>());
    else
        throw ScriptError("the 1th and 3rd parameter type must be same (int or float)");
    return output;
}

Variant& SetVariableCommand::execute(Variant& output, ScriptSession& session)
{
    Variant* target = session.readVariable();
    Variant value;
    session.readValue(value);
    if (!target)
        throw ScriptError("variant don't exist");
    *target = value;
    output = *target;
    return output;
}

Variant& ConnectNodeCommand::execute(Variant& output, ScriptSession& session)
{
    Variant n, input;
    session.readValue(n);
    session.readValue(input);
    if (!n.is<Node*>())
        throw ScriptError("connectNode 1th attribute type must be Node*");
    if (!input.is<Node*>())
        throw ScriptError("connectNode 2nd attribute type must be Node*");
    Node* node = *n.get<Node*>();
    Node* inputNode = *input.get<Node*>();
    if (!node)
        throw ScriptError("connectNode 1th attribute(Node*) is null");
    if (!inputNode)
        throw ScriptError("connectNode 2nd attribute(Node*) is null");
    // Refuses a cycle: evaluation walks inputs without a guard, a node must never reach itself.
    if (!node->isInput(inputNode))
        session.keepBytes(ScriptSession::linkBytes, "a connection");
    // The session is told the growth of inputs, not a fixed 1: going from 2 to 3 links counts 1,
    // and a connect that adds no link counts 0.
    const size_t before = node->inputs.size();
    node->connect(inputNode);
    session.keep(static_cast<long>(node->inputs.size() - before));
    output = n;
    return output;
}

Variant& GetNodeAttributeCommand::execute(Variant& output, ScriptSession& session)
{
    Variant n, id;
    session.readValue(n);
    session.readValue(id);
    if (!n.is<Node*>())
        throw ScriptError("getNodeAttribute 1th attribute type must be Node*");
    if (!id.is<int>())
        throw ScriptError("getNodeAttribute 2nd attribute type must be int");
    Node* node = *n.get<Node*>();
    if (!node)
        throw ScriptError("getNodeAttribute 1th attribute(Node*) is null");
    output = Variant(node->getAttribute(*id.get<int>()));
    return output;
}

Variant& SetNodeAttributeCommand::execute(Variant& output, ScriptSession& session)
{
    Variant n, id, attribute;
    session.readValue(n);
    session.readValue(id);
    session.readValue(attribute);
    if (!n.is<Node*>())
        throw ScriptError("setNodeAttribute 1th attribute type must be Node*");
    if (!id.is<int>())
        throw ScriptError("setNodeAttribute 2nd attribute type must be int");
    if (!attribute.is<NodeAttribute*>())
        throw ScriptError("setNodeAttribute 3rd attribute type must be NodeAttribute*");
    Node* node = *n.get<Node*>();
    if (!node)
        throw ScriptError("setNodeAttribute 1th attribute(Node*) is null");
    // Bytes are charged for a new id only. Another attribute under an id already there reuses its
    // slot, and the size difference below is then 0.
    if (!node->attributes.count(*id.get<int>()))
        session.keepBytes(ScriptSession::linkBytes, "an attribute slot");
    const size_t before = node->attributes.size();
    node->setAttribute(*id.get<int>(), *attribute.get<NodeAttribute*>());
    session.keep(static_cast<long>(node->attributes.size() - before));
    output = n;
    return output;
}

Variant& SetNodeAttributeValueCommand::execute(Variant& output, ScriptSession& session)
{
    Variant attribute;
    session.readValue(attribute);
    if (!attribute.is<NodeAttribute*>())
        throw ScriptError("setAttributeValue 1th attribute type must be NodeAttribute*");
    NodeAttribute* target = *attribute.get<NodeAttribute*>();
    bool handled = false;
    // Handlers are asked in the order they were added until one accepts. It reads the value
    // arguments itself, so a handler that declines must leave them unread, or the next one would
    // start at the wrong argument.
    for (auto& handler : handlers)
        if ((handled = handler->setValue(target, session)))
            break;
    if (!handled)
        throw ScriptError("setAttributeValue error");
    output = attribute;
    return output;
}

Variant& GetNodeAttributeValueCommand::execute(Variant& output, ScriptSession& session)
{
    Variant attribute;
    session.readValue(attribute);
    if (!attribute.is<NodeAttribute*>())
        throw ScriptError("getAttributeValue 1th attribute type must be NodeAttribute*");
    NodeAttribute* target = *attribute.get<NodeAttribute*>();
    // The accepting handler writes straight to output. The vector and image handlers answer false
    // to reads, so those kinds go on to the next handler and, if none takes them, to the error.
    for (auto& handler : handlers)
        if (handler->getValue(target, output))
            return output;
    throw ScriptError("getAttributeValue error");
}

template <typename T> Variant& CreatorCommand<T>::execute(Variant& output, ScriptSession& session)
{
    Variant keyword;
    session.readValue(keyword);
    const std::string* text = keyword.get<std::string>();
    const auto found = text ? creators.find(*text) : creators.end();
    if (found == creators.end())
    {
        output = Variant(false);
        return output;
    }
    // Charged before the creator runs, so the bytes are counted even when it returns null.
    session.keepBytes(ScriptSession::objectBytes, "a node or attribute");
    std::unique_ptr<T> made = found->second->create(session);
    // A null result is not adopted: there is nothing to delete.
    T* object = made ? session.adopt(std::move(made)) : nullptr;
    // For a null object the Variant still holds a T*, not false. It passes an is<Node*>() check,
    // so the node commands have to test the pointer as well.
    output = Variant(object);
    return output;
}

// execute is defined in this source file, so other files can link only to the types instantiated
// here; a creator command for another type needs its own line.
template class CreatorCommand<Node>;
template class CreatorCommand<NodeAttribute>;
