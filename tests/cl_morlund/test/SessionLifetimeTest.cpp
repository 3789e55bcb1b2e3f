/*
 * Checks that a script session owns what its scripts create and deletes each object once, in
 * creation order, when the session ends. Test nodes and attributes append their label to one
 * static list as they die, and small creators let a script make them through the usual create
 * commands. The list outlives the session, so it is cleared before the run and compared after the
 * session's scope has closed.
 */
#include "tests/cl_morlund/test/ScriptFixture.h"

namespace
{

// Records the order in which objects die.
std::vector<std::string>& deaths()
{
    static std::vector<std::string> list;
    return list;
}

class CountingNode : public Node
{
public:
    explicit CountingNode(std::string name) : name(std::move(name)) {}
    ~CountingNode() override { deaths().push_back(name); }
    std::string name;
};

class CountingAttribute : public NodeAttribute
{
public:
    explicit CountingAttribute(std::string name) : name(std::move(name)) {}
    ~CountingAttribute() override { deaths().push_back(name); }
    std::string name;
};

class CountingNodeCreator : public CreatorCommandFactory<Node>
{
public:
    const char* name() const override { return "counting"; }
    std::unique_ptr<Node> create(ScriptSession& session) override
    {
        Variant label;
        // The label is the next value of the script; a number there would give an empty label, as
        // toString() returns text for texts only.
        return std::make_unique<CountingNode>(session.readValue(label).toString());
    }
};

class CountingAttributeCreator : public CreatorCommandFactory<NodeAttribute>
{
public:
    const char* name() const override { return "counting"; }
    std::unique_ptr<NodeAttribute> create(ScriptSession& session) override
    {
        Variant label;
        return std::make_unique<CountingAttribute>(session.readValue(label).toString());
    }
};

TEST(ScriptSessionLifetime, DeletesEveryCreatedObjectOnceInCreationOrder)
{
    deaths().clear();
    {
        // Declared before the session, which holds a pointer to it, so the registry is destroyed
        // after the session.
        CommandRegistry registry;
        registry.add(std::make_unique<SetVariableCommand>());
        registry.add(std::make_unique<ConnectNodeCommand>());
        registry.add(std::make_unique<SetNodeAttributeCommand>());
        auto nodes = std::make_unique<NodeCreatorCommand>();
        nodes->addCreator(std::make_unique<CountingNodeCreator>());
        registry.add(std::move(nodes));
        auto attributes = std::make_unique<NodeAttributeCreatorCommand>();
        attributes->addCreator(std::make_unique<CountingAttributeCreator>());
        registry.add(std::move(attributes));

        ScriptSession session(&registry);
        testing::internal::CaptureStdout();
        // Objects held by several variables, by none, by a node and replaced in a variable.
        session.execute("#setVariable $z #createNode \"counting\" \"n1\" "
                        "#setVariable $a $z #setVariable $b $z "
                        "#createAttribute \"counting\" \"a1\" "
                        "#setVariable $a #createNode \"counting\" \"n2\" "
                        "#setNodeAttribute $a 0 #createAttribute \"counting\" \"a2\" "
                        "#connectNode $a $z "
                        "#setVariable $f { 1 } #setVariable $g $f "
                        "#createNode \"counting\" \"n3\"");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(deaths().empty());
        // $f and $g share one function, so it counts once: n1, a1, n2, a2, the function, n3.
        EXPECT_EQ(session.resources.size(), 6u) << "five objects and one function";
    }
    // n1 was held by two variables at the end, a1 by none and a2 by a node, yet none is missing or
    // repeated.
    EXPECT_EQ(deaths(), (std::vector<std::string>{"n1", "a1", "n2", "a2", "n3"}));
}

} // namespace
