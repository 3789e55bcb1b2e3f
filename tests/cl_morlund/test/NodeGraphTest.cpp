/*
 * Checks the rules a graph of nodes keeps when it is linked and evaluated. Tests connect nodes to
 * their inputs, then call evaluate on one root, which runs process on the inputs before the node
 * itself. Two small subclasses record when process ran, through a list or counter that their nodes
 * share. Connections must stay free of cycles, and evaluation must cope with very deep and heavily
 * shared graphs. The last tests cover attribute slots and the blending of attribute values.
 */
#include "tests/cl_morlund/Node.h"

#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// Appends its name to a list the test owns, so the list's order is the order of evaluation; the
// list must outlive the node.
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
    // c appears twice because both a and b read it: a shared input is processed once for each path
    // that leads to it.
    EXPECT_EQ(steps, (std::vector<std::string>{"c", "a", "c", "b", "root"}));
    steps.clear();
    root.evaluate();
    EXPECT_EQ(steps.size(), 5u) << "nothing is remembered between evaluations";
}

// Runs work on a thread with a small stack, as a deep recursion would find it on any stack.
void onSmallStack(const std::function<void()>& work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // For the chain of 100,000 nodes this leaves under 3 bytes of stack a node, so one call frame
    // per node could not fit.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto run = [](void* argument) -> void*
    {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    // The thread holds only a pointer to work, so the join must come before this function returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Takes its 1-based place in the evaluation from a counter shared by the whole chain; clock must
// be set before process runs.
class CountNode : public Node
{
public:
    void process() override { order = ++*clock; }

    long* clock = nullptr;
    long order = 0;
};

TEST(NodeGraph, AChainFarDeeperThanTheStackEvaluatesInputsFirst)
{
    const size_t depth = 100000;
    // Sized once and never grown, since the nodes point at each other's addresses.
    std::vector<CountNode> chain(depth);
    long clock = 0;
    for (size_t i = 0; i < depth; ++i)
    {
        chain[i].clock = &clock;
        if (i + 1 < depth)
            chain[i].connect(&chain[i + 1]);
    }
    onSmallStack([&] { chain.front().evaluate(); });
    EXPECT_EQ(clock, static_cast<long>(depth));
    EXPECT_EQ(chain.back().order, 1);
    EXPECT_EQ(chain.front().order, static_cast<long>(depth));
}

TEST(NodeGraph, LayersOfSharedInputsStopAtTheStepBound)
{
    // Two nodes a layer, each reading both of the layer below: 2^40 paths from the top.
    std::vector<Node> layers(80);
    for (size_t i = 2; i < layers.size(); ++i)
    {
        // Index of the first node in the layer below: for i = 4 or 5 it is (2 - 1) * 2 = 2, so
        // both read nodes 2 and 3.
        const size_t below = (i / 2 - 1) * 2;
        layers[i].connect(&layers[below]);
        layers[i].connect(&layers[below + 1]);
    }
    try
    {
        layers.back().evaluate();
        ADD_FAILURE() << "the evaluation ended";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "graph evaluation stopped: its paths run more than " +
                                             std::to_string(Node::maxEvaluationSteps) + " nodes in one pass");
    }
}

// Connections in a scrambled order, some closing cycles: each is refused exactly when the input
// already reaches the node, whatever ranks the graph has moved through.
TEST(NodeGraph, ConnectRefusesExactlyTheConnectionsThatCloseACycle)
{
    std::vector<Node> nodes(60);
    unsigned state = 12345;
    // The fixed seed and wrapping unsigned arithmetic give the same sequence on every run, so a
    // failing attempt number can be reproduced.
    auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
    int refused = 0;
    for (int attempt = 0; attempt < 3000; ++attempt)
    {
        Node& node = nodes[next() % nodes.size()];
        Node& input = nodes[next() % nodes.size()];
        // Asked before connecting, as a new link could change the answer. When both picks are the
        // same node this is true, so a self-connection must be refused too.
        const bool cycle = input.reaches(&node);
        const std::vector<Node*> before = node.inputs;
        try
        {
            node.connect(&input);
            EXPECT_FALSE(cycle) << "attempt " << attempt;
        }
        catch (const std::runtime_error& e)
        {
            ++refused;
            EXPECT_TRUE(cycle) << "attempt " << attempt;
            EXPECT_STREQ(e.what(), "connectNode would close a cycle: the node is an input of its input");
            EXPECT_EQ(node.inputs, before) << "a refused connection changes nothing";
        }
    }
    EXPECT_GT(refused, 100) << "the cases close cycles too";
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
    // These live on the stack, so a node that deleted a replaced attribute would corrupt memory
    // here.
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
    // 0 + (-10 - 0) * 0.55 is -5.5, which must drop its fraction toward zero; rounding down would
    // give -6.
    EXPECT_EQ(ValueAttribute<int>::interpolate(a, b, 0.55f), -5);
    VectorAttribute<3, float> u, v;
    v.values[2] = 8.0f;
    const VectorAttribute<3, float> mixed = VectorAttribute<3, float>::interpolateAll(u, v, 0.25f);
    // 0.25 * 8 = 2 holds only because the untouched elements of u start at zero.
    EXPECT_FLOAT_EQ(mixed.values[2], 2.0f);
    ValueAttribute<int> big, small;
    big.value = 2147483647;
    small.value = -2147483647 - 1;
    // The two ends lie 4294967295 apart, more than an int holds, yet factor 0 must return the
    // first value exactly.
    EXPECT_EQ(ValueAttribute<int>::interpolate(small, big, 0.0f), small.value);
}

} // namespace
