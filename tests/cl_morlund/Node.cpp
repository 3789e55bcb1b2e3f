/*
 * Keeps the processing graph free of cycles, evaluates it inputs first and implements the
 * attributes its nodes read and write. Each node has a rank above those of its inputs: connect()
 * just compares two ranks when a new edge fits that order, and otherwise rankBelow() moves ranks
 * or refuses the edge. evaluate() then walks the input lists that connect() filled. An image
 * attribute creates its device image from the first picture and records later ones as writes on
 * queue 0.
 */
#include "tests/cl_morlund/Node.h"

#include "cvx/cl/Buffer.h"
#include "cvx/media/Image.h"
#include "tests/cl_morlund/OClEnvironment.h"
#include "tests/cl_morlund/ScriptError.h"
#include "tests/cl_morlund/WorkQueue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

void Node::setAttribute(int id, NodeAttribute* attribute)
{
    attributes[id] = attribute;
}

NodeAttribute* Node::getAttribute(int id)
{
    const auto found = attributes.find(id);
    return found == attributes.end() ? nullptr : found->second;
}

namespace
{
// Ranks of new nodes grow upwards; a node without inputs may move below every rank given so far.
std::atomic<long long> highestRank{0};
// Counts down from 0 while highestRank counts up, so a fresh rank never equals one given before:
// the first node gets 1, the first node moved below the others gets -1.
std::atomic<long long> lowestRank{0};

const char* const cycleText = "connectNode would close a cycle: the node is an input of its input";

// start and the nodes reached from it along next (inputs or consumers) whose rank keeps within.
template <typename Next, typename Within> std::vector<Node*> collect(Node* start, Next next, Within within)
{
    // The result doubles as the work list, read by index because push_back may move the elements.
    // Leaving out a node also cuts off what lies behind it, which loses nothing: ranks only rise
    // along consumers and only fall along inputs.
    std::vector<Node*> found{start};
    std::unordered_set<const Node*> seen{start};
    for (size_t i = 0; i < found.size(); ++i)
        for (Node* other : next(*found[i]))
            if (within(*other) && seen.insert(other).second)
                found.push_back(other);
    return found;
}
} // namespace

// A new node ranks above all earlier ones, so connecting older nodes to it as inputs takes the
// quick path in connect().
Node::Node() : rank_(++highestRank) {}

void Node::connect(Node* input)
{
    if (inputSet_.count(input))
        return;
    // Ranks are unique, so they are equal only when a node is connected to itself. The lists below
    // change only after rankBelow() has returned, so a refused connection leaves them as they
    // were.
    if (input->rank_ >= rank_)
        rankBelow(input);
    inputs.push_back(input);
    inputSet_.insert(input);
    input->consumers_.push_back(this);
}

// Moves ranks so that input ranks below this node, or refuses the cycle the connection would close.
void Node::rankBelow(Node* input)
{
    if (input == this)
        throw ScriptError(cycleText);
    // Nothing reads this node, or input reads nothing: either moves alone without breaking the order.
    if (consumers_.empty())
        rank_ = ++highestRank;
    else if (input->inputs.empty())
        input->rank_ = --lowestRank;
    else
        reorder(input);
}

// The nodes between the two ranks that follow this node and those that lead to input swap places
// in the order, keeping the ranks they held.
void Node::reorder(Node* input)
{
    // Example: this node has rank 2 and a consumer of rank 4, input has rank 5 and an input of
    // rank 3. The ranks 2, 3, 4, 5 are dealt out again, first to the input side (2 and 3), then to
    // this side (4 and 5). input now has 3 and this node 4.
    const long long low = rank_;
    const long long high = input->rank_;
    std::vector<Node*> after = collect(
        this, [](Node& node) -> const std::vector<Node*>& { return node.consumers_; },
        [high](const Node& node) { return node.rank_ <= high; });
    // Meeting input among the consumers means it already depends on this node. The test runs
    // before any rank is written.
    if (std::find(after.begin(), after.end(), input) != after.end())
        throw ScriptError(cycleText);
    // Shares no node with after: a common node would lie on a path from this node to input, which
    // was just ruled out. So no rank is collected twice.
    std::vector<Node*> before = collect(
        input, [](Node& node) -> const std::vector<Node*>& { return node.inputs; },
        [low](const Node& node) { return node.rank_ >= low; });
    const auto byRank = [](const Node* a, const Node* b) { return a->rank_ < b->rank_; };
    // Both groups are sorted by their old ranks before any is overwritten, which keeps the order
    // inside each group intact.
    std::sort(before.begin(), before.end(), byRank);
    std::sort(after.begin(), after.end(), byRank);
    std::vector<long long> ranks;
    for (const Node* node : before)
        ranks.push_back(node->rank_);
    for (const Node* node : after)
        ranks.push_back(node->rank_);
    std::sort(ranks.begin(), ranks.end());
    size_t next = 0;
    for (Node* node : before)
        node->rank_ = ranks[next++];
    for (Node* node : after)
        node->rank_ = ranks[next++];
}

void Node::evaluate(const QXE::RunContext* run)
{
    struct Step
    {
        Node* node;
        size_t next;
        size_t count;
    };
    std::vector<Step> path{{this, 0, inputs.size()}};
    // Counts this node too. With layers of two nodes, each reading both nodes of the next layer,
    // the visits double per layer: 22 layers below this node make 8388607 steps and pass, 23 make
    // 16777215 and throw. Nodes finished by then have already run process().
    long steps = 1;
    while (!path.empty())
    {
        Step& step = path.back();
        if (step.next < step.count)
        {
            // Shared inputs run once per path: a few nodes joined in layers make paths without number.
            if (++steps > maxEvaluationSteps)
                throw ScriptError("graph evaluation stopped: its paths run more than " +
                                  std::to_string(maxEvaluationSteps) + " nodes in one pass");
            if (run)
                run->stopIfCancelled();
            // next is advanced before the push, since push_back may reallocate path and leave step
            // dangling.
            Node* input = step.node->inputs[step.next++];
            path.push_back({input, 0, input->inputs.size()});
            continue;
        }
        // Copied out because pop_back destroys the step that holds it.
        Node* done = step.node;
        path.pop_back();
        done->process();
    }
}

bool Node::reaches(const Node* node) const
{
    // Walks with its own list instead of recursing, so a deep graph cannot exhaust the stack.
    std::vector<const Node*> open{this};
    // Each node is expanded once however many paths lead to it, unlike in evaluate().
    std::set<const Node*> seen{this};
    while (!open.empty())
    {
        const Node* current = open.back();
        open.pop_back();
        if (current == node)
            return true;
        for (const Node* input : current->inputs)
            if (seen.insert(input).second)
                open.push_back(input);
    }
    return false;
}

namespace
{
template <typename T> T blend(T a, T b, float x);

template <> float blend(float a, float b, float x)
{
    return a + (b - a) * x;
}

template <> int blend(int a, int b, float x)
{
    // The difference is taken in long long because b - a can overflow int. From 10 to 20 at 0.25
    // gives 12.5 and returns 12; from 0 to -5 at 0.5 gives -2.5 and returns -2.
    const float value = static_cast<float>(a) + static_cast<float>(static_cast<long long>(b) - a) * x;
    // Outside the int range (or not a number) the truncation has no value: keep the start.
    if (!(value > -2147483904.0f && value < 2147483648.0f))
        return a;
    // The lower bound is the next float below -2147483648, so that value itself still converts.
    return static_cast<int>(value);
}

template <typename T> const char* typeName();
template <> const char* typeName<int>()
{
    return "int";
}
template <> const char* typeName<float>()
{
    return "float";
}
} // namespace

template <typename T> std::string ValueAttribute<T>::kindName()
{
    return std::string("ValueAttribute<") + typeName<T>() + ">";
}

template <typename T>
T ValueAttribute<T>::interpolate(const ValueAttribute& a, const ValueAttribute& b, float x)
{
    return blend(a.value, b.value, x);
}

template <int N, typename T> std::string VectorAttribute<N, T>::kindName()
{
    return "VectorAttribute<" + std::to_string(N) + ", " + typeName<T>() + ">";
}

template <int N, typename T>
VectorAttribute<N, T> VectorAttribute<N, T>::interpolateAll(const VectorAttribute& a,
                                                            const VectorAttribute& b, float x)
{
    VectorAttribute result;
    for (int i = 0; i < N; ++i)
        result.values[i] = blend(a.values[i], b.values[i], x);
    return result;
}

// The member templates are defined in this source file, so other files can link only against the
// kinds instantiated here. A new element type also needs its own blend and typeName.
template class ValueAttribute<int>;
template class ValueAttribute<float>;
template class VectorAttribute<2, int>;
template class VectorAttribute<2, float>;
template class VectorAttribute<3, int>;
template class VectorAttribute<3, float>;

ImageAttribute::ImageAttribute(OClEnvironment& environment, int width, int height, const void* pixels)
    : environment_(environment)
{
    createImage(width, height, pixels);
}

ImageAttribute::~ImageAttribute() = default;

void ImageAttribute::createImage(int width, int height, const void* pixels)
{
    environment_.checkImageSize(width, height, "imageAttribute");
    // From here until the new image is made the attribute has none, so an exception in between
    // leaves image() null.
    image_.reset();
    // The 4ull factor makes the product 64 bits wide: 1920 x 1080 gives 8294400 bytes.
    reserved_.replace(4ull * static_cast<unsigned>(width) * static_cast<unsigned>(height),
                      "imageAttribute " + std::to_string(width) + " x " + std::to_string(height));
    const cl_image_format format{CL_RGBA, CL_UNSIGNED_INT8};
    const cl_mem_flags flags = CL_MEM_READ_WRITE | (pixels ? CL_MEM_COPY_HOST_PTR : 0);
    image_ =
        std::make_unique<cvx::cl::Image2D>(environment_.context(), flags, format, static_cast<size_t>(width),
                                           static_cast<size_t>(height), 0, const_cast<void*>(pixels));
}

void ImageAttribute::setPixels(const cvx::Image& picture, const std::string& name)
{
    // Only a shortage of bytes is refused; a longer pixel buffer passes.
    if (picture.format != cvx::Image::RGBA ||
        picture.pixels.size() < size_t(picture.width) * picture.height * 4)
        throw ScriptError("picture " + name + " is not 8-bit RGBA");
    if (!image_)
    {
        createImage(static_cast<int>(picture.width), static_cast<int>(picture.height), picture.pixels.data());
        return;
    }
    if (picture.width != image_->width() || picture.height != image_->height())
        throw ScriptError("picture " + name + " is " + std::to_string(picture.width) + "x" +
                          std::to_string(picture.height) + ", the image attribute " +
                          std::to_string(image_->width()) + "x" + std::to_string(image_->height()));
    // Looked up only for a replacement: the first picture goes in when the image is created and
    // needs no queue.
    OClQueue* queue = environment_.queue(0);
    if (!queue)
        throw ScriptError(std::string("no work queue for the pixels of picture ") + name);
    queue->record<OClWriteImage2D>(image_.get(), picture.pixels.data(), true, false);
}
