#include "tests/cl_morlund/Node.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

class StepNode : public Node
{
public:
    StepNode(std::string name, std::vector<std::string>& steps) : name(std::move(name)), steps(&steps) {}
    void process() override { steps->push_back(name); }

    std::string name;
    std::vector<std::string>* steps;
};

TEST(NodeGraph, ConnectKeepsFirstOrderAndNoRepeats)
{
    Node a, b;
    Node root;
    root.connect(&b);
    root.connect(&a);
    root.connect(&b);
    EXPECT_EQ(root.inputs, (std::vector<Node*>{&b, &a}));
}

TEST(NodeGraph, EvaluationIsPostOrderPerPath)
{
    std::vector<std::string> steps;
    StepNode root("root", steps), a("a", steps), b("b", steps), c("c", steps);
    root.connect(&a);
    root.connect(&b);
    a.connect(&c);
    b.connect(&c);
    root.evaluate();
    EXPECT_EQ(steps, (std::vector<std::string>{"c", "a", "c", "b", "root"}));
    steps.clear();
    root.evaluate();
    EXPECT_EQ(steps.size(), 5u) << "nothing is remembered between evaluations";
}

TEST(NodeGraph, ReachesFollowsInputs)
{
    Node root, a, b, c, loose;
    root.connect(&a);
    a.connect(&b);
    b.connect(&c);
    EXPECT_TRUE(root.reaches(&c));
    EXPECT_TRUE(c.reaches(&c));
    EXPECT_FALSE(c.reaches(&root));
    EXPECT_FALSE(root.reaches(&loose));
}

TEST(NodeGraph, AttributesAreReplacedNeverDeleted)
{
    Node node;
    ValueAttribute<int> first, second;
    EXPECT_EQ(node.getAttribute(4), nullptr);
    node.setAttribute(4, &first);
    node.setAttribute(4, &second);
    EXPECT_EQ(node.getAttribute(4), &second);
    first.value = 3; // still alive: the node never owned it
    EXPECT_EQ(first.value, 3);
    node.setAttribute(5, nullptr);
    EXPECT_EQ(node.getAttribute(5), nullptr);
}

TEST(NodeGraph, InterpolationOfAttributeKinds)
{
    ValueAttribute<int> a, b;
    a.value = 0;
    b.value = -10;
    EXPECT_EQ(ValueAttribute<int>::interpolate(a, b, 0.55f), -5);
    VectorAttribute<3, float> u, v;
    v.values[2] = 8.0f;
    const VectorAttribute<3, float> mixed = VectorAttribute<3, float>::interpolateAll(u, v, 0.25f);
    EXPECT_FLOAT_EQ(mixed.values[2], 2.0f);
    ValueAttribute<int> big, small;
    big.value = 2147483647;
    small.value = -2147483647 - 1;
    EXPECT_EQ(ValueAttribute<int>::interpolate(small, big, 0.0f), small.value);
}

} // namespace
