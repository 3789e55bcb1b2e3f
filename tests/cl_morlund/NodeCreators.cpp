/*
 * Creates the nodes that work on numbers, spline, interpolate and attribute operation, from script
 * arguments held in variants. Each creator reads all its arguments before judging them. Unsuitable
 * ones raise no error here: the spline comes back without points, the other two creators return
 * null. Memory for points and keys is booked with the session before the node is filled.
 */
#include "tests/cl_morlund/NodeCreators.h"

#include "tests/cl_morlund/AnimationNodes.h"
#include "tests/cl_morlund/ScriptSession.h"

#include <cmath>

namespace
{

template <typename E>
void addKey(InterpolateNode<ValueAttribute<E>>& node, float time, const std::vector<E>& values, size_t i)
{
    // Times without a value make no key: three times with two values give two keys.
    if (i >= values.size())
        return;
    ValueAttribute<E> key;
    key.value = values[i];
    node.keys.emplace(time, key);
}

template <typename E>
void addKey(InterpolateNode<VectorAttribute<2, E>>& node, float time, const std::vector<E>& values, size_t i)
{
    // Key i takes the values at 2i and 2i + 1, and both must exist. Five values give two keys and
    // the fifth is ignored.
    if (2 * i + 1 >= values.size())
        return;
    VectorAttribute<2, E> key;
    key.values[0] = values[2 * i];
    key.values[1] = values[2 * i + 1];
    node.keys.emplace(time, key);
}

// Keys pair times with values in order; a repeated time keeps its first value. A time that is
// not a number cannot be ordered and is left out.
template <typename T, typename E>
std::unique_ptr<Node> makeInterpolation(const std::vector<float>& times, const Variant& values)
{
    // The list must hold exactly the element type asked for; a float list for an "int" node gives
    // null.
    const std::vector<E>* list = values.get<std::vector<E>>();
    if (!list)
        return nullptr;
    auto node = std::make_unique<InterpolateNode<T>>();
    // One index serves both lists, so a time that is left out still uses up its value and later
    // pairs stay aligned.
    for (size_t i = 0; i < times.size(); ++i)
        if (!std::isnan(times[i]))
            addKey(*node, times[i], *list, i);
    return node;
}

} // namespace

std::unique_ptr<Node> SplineNodeCreator::create(ScriptSession& session)
{
    Variant coordinates;
    session.readValue(coordinates);
    const std::vector<float>* list = coordinates.get<std::vector<float>>();
    // The list alternates x and y style pairs: 0, 0, 3, 4 becomes the points (0, 0) and (3, 4). An
    // empty or odd list, or another type, leaves the node without a path.
    const bool path = list && !list->empty() && list->size() % 2 == 0;
    // Each pair of values is a point and the length of the segment it ends.
    if (path)
        session.keepBytes(
            QXE::heapBytes(list->size() / 2 * (sizeof(std::pair<float, float>) + sizeof(float))),
            "the points of a splineNode");
    auto node = std::make_unique<SplineNode>();
    if (path)
    {
        // Counts floats, so two for each point.
        session.keep(static_cast<long>(list->size()));
        for (size_t i = 0; i < list->size(); i += 2)
            node->points.emplace_back((*list)[i], (*list)[i + 1]);
        // Runs once all points are in place.
        node->buildPath();
    }
    return node;
}

std::unique_ptr<Node> InterpolateNodeCreator::create(ScriptSession& session)
{
    Variant dimension, type, times, values;
    session.readValue(dimension);
    session.readValue(type);
    session.readValue(times);
    session.readValue(values);
    // These pointers refer into the variants above, which must outlive them.
    const int* d = dimension.get<int>();
    const std::string* t = type.get<std::string>();
    const std::vector<float>* keyTimes = times.get<std::vector<float>>();
    if (!d || !t || !keyTimes)
        return nullptr;
    // A key is an entry of the node's map with the largest attribute kind it holds.
    session.keepBytes(keyTimes->size() *
                          QXE::heapBytes(32 + sizeof(float) + sizeof(VectorAttribute<2, float>)),
                      "the keys of an interpolate node");
    std::unique_ptr<Node> node;
    if (*d == 1 && *t == "int")
        node = makeInterpolation<ValueAttribute<int>, int>(*keyTimes, values);
    else if (*d == 1 && *t == "float")
        node = makeInterpolation<ValueAttribute<float>, float>(*keyTimes, values);
    else if (*d == 2 && *t == "int")
        node = makeInterpolation<VectorAttribute<2, int>, int>(*keyTimes, values);
    else if (*d == 2 && *t == "float")
        node = makeInterpolation<VectorAttribute<2, float>, float>(*keyTimes, values);
    // Its keys stay with the node until the test ends.
    if (node)
        session.keep(static_cast<long>(keyTimes->size()));
    // Still null when no branch matched the dimension and type, or when the values were of another
    // list type.
    return node;
}

std::unique_ptr<Node> AttribOperationNodeCreator::create(ScriptSession& session)
{
    Variant operation, dimension, type;
    session.readValue(operation);
    session.readValue(dimension);
    session.readValue(type);
    const std::string* op = operation.get<std::string>();
    const int* d = dimension.get<int>();
    const std::string* t = type.get<std::string>();
    // The null test on d has to come before its dereference. Only "multiple" with dimension 1 gets
    // past this line.
    if (!op || *op != "multiple" || !d || *d != 1 || !t)
        return nullptr;
    if (*t == "float")
        return std::make_unique<MultAttrib<ValueAttribute<float>>>();
    if (*t == "int")
        return std::make_unique<MultAttrib<ValueAttribute<int>>>();
    return nullptr;
}
