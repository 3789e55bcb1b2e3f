#pragma once

#include "tests/cl_morlund/OClEnvironment.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

// Everything a node reads or writes: a separate object the script attaches to a node by id.
class NodeAttribute
{
public:
    virtual ~NodeAttribute() = default;
};

// One step of the processing graph. Inputs and attributes are not owned: the script session
// owns every node and attribute.
class Node
{
public:
    Node();
    virtual ~Node() = default;
    // The node's own step; the base does nothing.
    virtual void process() {}
    // Replaces whatever was under id; the replaced attribute is not deleted.
    virtual void setAttribute(int id, NodeAttribute* attribute);
    // Null when nothing is stored under id.
    virtual NodeAttribute* getAttribute(int id);

    // Appends an input unless it is there already. An input that reaches this node would close a
    // cycle: refused with a ScriptError, nothing changed.
    void connect(Node* input);
    // Evaluates every input (post-order; an input reached on two paths runs twice), then runs
    // process(). Walks with its own list: a deep graph costs no stack. A graph whose paths would
    // run more than maxEvaluationSteps nodes raises a ScriptError naming the bound; the cancel of
    // the run, when one is given, ends the walk with QXE::RunStop (Cancelled).
    void evaluate(const QXE::RunContext* run = nullptr);
    static constexpr long maxEvaluationSteps = 10000000;
    bool isInput(const Node* node) const { return inputSet_.count(node) != 0; }
    // True when node is this one or an input reachable from it.
    bool reaches(const Node* node) const;

    std::vector<Node*> inputs;
    std::map<int, NodeAttribute*> attributes;

private:
    void rankBelow(Node* input);
    void reorder(Node* input);

    // Every input ranks below each of its consumers, so a connection that keeps that order cannot
    // close a cycle and one that breaks it only looks at the nodes ranked in between.
    long long rank_;
    std::vector<Node*> consumers_;
    std::unordered_set<const Node*> inputSet_;
};

// A node that records device work, in the work environment of the run it belongs to.
class DeviceNode : public Node
{
public:
    explicit DeviceNode(OClEnvironment& environment) : environment(environment) {}

    OClEnvironment& environment;
};

// The attribute of kind A under id, or an error naming the node kind, the id and the kind
// wanted when it is missing or of another kind.
template <typename A> A& requireAttribute(Node& node, int id, const char* nodeKind)
{
    if (A* attribute = dynamic_cast<A*>(node.getAttribute(id)))
        return *attribute;
    throw std::runtime_error(std::string(nodeKind) + " node: attribute " + std::to_string(id) +
                             " is missing or of another kind (" + A::kindName() + " wanted)");
}

// A plain value; starts at zero.
template <typename T> class ValueAttribute : public NodeAttribute
{
public:
    static std::string kindName();
    // a + (b - a) * x in float; truncated toward zero for int.
    static T interpolate(const ValueAttribute& a, const ValueAttribute& b, float x);

    T value{};
};

// N components; start at zero.
template <int N, typename T> class VectorAttribute : public NodeAttribute
{
public:
    static std::string kindName();
    static VectorAttribute interpolateAll(const VectorAttribute& a, const VectorAttribute& b, float x);

    T values[N] = {};
};

namespace cvx
{
struct Image;
namespace cl
{
class Image2D;
}
} // namespace cvx

// An RGBA8 image in the context of a work environment.
class ImageAttribute : public NodeAttribute
{
public:
    static std::string kindName() { return "ImageAttribute"; }

    // With pixels (width * height * 4 bytes) the image starts from them.
    ImageAttribute(OClEnvironment& environment, int width, int height, const void* pixels = nullptr);
    ~ImageAttribute() override;

    // Makes a new image, releasing the old one first; its bytes count against the run's image
    // memory.
    void createImage(int width, int height, const void* pixels);
    // Without an image: creates one from the picture. Otherwise records a copying write of the
    // picture on queue 0. A picture that is not RGBA or not of the image's size is refused with
    // an error naming it.
    void setPixels(const cvx::Image& picture, const std::string& name);

    cvx::cl::Image2D* image() const { return image_.get(); }

private:
    OClEnvironment& environment_;
    // The image's bytes of the run's budget; declared before the image so that it goes after it.
    QXE::MemoryCharge reserved_ = environment_.newCharge();
    std::unique_ptr<cvx::cl::Image2D> image_;
};
