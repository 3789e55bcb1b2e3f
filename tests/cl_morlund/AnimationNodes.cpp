/*
 * Evaluates three kinds of animation node: a keyframe track, a product of two attributes, and a
 * Bezier path followed by arc length. Each process() reads its inputs and writes its outputs
 * through numbered attributes, so nodes pass data on by sharing attributes. The path needs
 * buildPath() after its points change: it measures the segments, and evaluatePath() relies on
 * those lengths to turn a parameter into a place on the curve. Without usable keys, time or path,
 * the outputs keep their earlier values.
 */
#include "tests/cl_morlund/AnimationNodes.h"

#include <cmath>
#include <cstdint>

namespace
{

// Writes just the value, leaving the rest of the output attribute alone.
void blendInto(ValueAttribute<int>& out, const ValueAttribute<int>& a, const ValueAttribute<int>& b, float x)
{
    out.value = ValueAttribute<int>::interpolate(a, b, x);
}

void blendInto(ValueAttribute<float>& out, const ValueAttribute<float>& a, const ValueAttribute<float>& b,
               float x)
{
    out.value = ValueAttribute<float>::interpolate(a, b, x);
}

template <int N, typename E>
void blendInto(VectorAttribute<N, E>& out, const VectorAttribute<N, E>& a, const VectorAttribute<N, E>& b,
               float x)
{
    const VectorAttribute<N, E> value = VectorAttribute<N, E>::interpolateAll(a, b, x);
    for (int i = 0; i < N; ++i)
        out.values[i] = value.values[i];
}

template <typename E> void copyInto(ValueAttribute<E>& out, const ValueAttribute<E>& key)
{
    out.value = key.value;
}

template <int N, typename E> void copyInto(VectorAttribute<N, E>& out, const VectorAttribute<N, E>& key)
{
    for (int i = 0; i < N; ++i)
        out.values[i] = key.values[i];
}

// Multiplies in 64 bits and keeps the low 32, so an overflowing product wraps instead of being
// undefined: 50000 * 50000 = 2500000000 becomes -1794967296.
int multiply(int a, int b)
{
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int64_t>(a) * b));
}
float multiply(float a, float b)
{
    return a * b;
}

using Point = std::pair<float, float>;

float distance(const Point& a, const Point& b)
{
    const float dx = b.first - a.first;
    const float dy = b.second - a.second;
    return std::sqrt(dx * dx + dy * dy);
}

// One coordinate of the Bezier point and tangent, in the grouping the path is defined with.
float bezierPoint(float p0, float p1, float p2, float p3, float x)
{
    // The cubic expanded by powers of x. At x = 0 only p0 remains, and at x = 1 the terms add up
    // to p3.
    return (p0 + p2 - 2 * p1) * (3 * x * x) + ((p1 - p0) * (3 * x) + p0) +
           (p3 - p0 + 3 * p1 - 3 * p2) * (x * x * x);
}

// The derivative of bezierPoint term by term; at x = 0 it is 3 * (p1 - p0).
float bezierTangent(float p0, float p1, float p2, float p3, float x)
{
    return (p0 + p2 - 2 * p1) * (6 * x) + (p1 - p0) * 3 + (p3 - p0 + 3 * p1 - 3 * p2) * (3 * x * x);
}

// A view of four consecutive control points, not a copy: it is valid while the points vector is
// not resized.
struct Segment
{
    const Point* p;

    Point at(float x) const
    {
        return {bezierPoint(p[0].first, p[1].first, p[2].first, p[3].first, x),
                bezierPoint(p[0].second, p[1].second, p[2].second, p[3].second, x)};
    }
    Point tangentAt(float x) const
    {
        return {bezierTangent(p[0].first, p[1].first, p[2].first, p[3].first, x),
                bezierTangent(p[0].second, p[1].second, p[2].second, p[3].second, x)};
    }
};

constexpr float arcTolerance = 0.1f;

// Sum of the final chords of [ta, tb], in order along the curve.
float arcLength(const Segment& segment, float ta, float tb, const Point& a, const Point& c, float chord,
                int depth, float sum)
{
    const float tm = (ta + tb) * 0.5f;
    const Point m = segment.at(tm);
    const float h = distance(a, m);
    const float l = distance(m, c);
    // A piece is split while its two half chords differ from the whole chord by more than the
    // tolerance. With a chord of 10, halves of 5.2 each give 10.4 and split; halves of 5.02 give
    // 10.04, and 10 is added. The depth limit caps a segment at 2^16 chords.
    if (std::fabs(h + l - chord) > arcTolerance && depth < SplineNode::maxSubdivisionDepth)
    {
        sum = arcLength(segment, ta, tm, a, m, h, depth + 1, sum);
        return arcLength(segment, tm, tb, m, c, l, depth + 1, sum);
    }
    return sum + chord;
}

constexpr float degreesPerRadian = 57.295776f;

} // namespace

template <typename T> InterpolateNode<T>::~InterpolateNode() = default;

// An attribute stored under id 1 takes precedence over the node's own output, and other ids get
// the base class's answer, null included.
template <typename T> NodeAttribute* InterpolateNode<T>::getAttribute(int id)
{
    NodeAttribute* stored = Node::getAttribute(id);
    if (id != 1 || stored)
        return stored;
    // Made once: an output handed out before stays the one this node writes.
    if (!output)
        output = std::make_unique<T>();
    Node::setAttribute(1, output.get());
    return output.get();
}

template <typename T> void InterpolateNode<T>::process()
{
    if (keys.empty())
        return;
    const float t = requireAttribute<ValueAttribute<float>>(*this, 0, "interpolate").value;
    T& out = requireAttribute<T>(*this, 1, "interpolate");
    // NaN fails every comparison below, so with a single key it would reach the copy; returning
    // here leaves the output unchanged whatever the number of keys.
    if (std::isnan(t))
        return;
    if (t < keys.begin()->first)
        copyInto(out, keys.begin()->second);
    else if (t > keys.rbegin()->first)
        copyInto(out, keys.rbegin()->second);
    else if (keys.size() == 1)
        copyInto(out, keys.begin()->second);
    else
    {
        // Finds the first pair of neighbours around t. With keys at 0, 10 and 20, t = 15 blends
        // the last two at 0.5, and t = 10 ends the first pair at 1. Map keys are distinct, so the
        // divisor is not zero.
        auto a = keys.begin();
        for (auto b = std::next(a); b != keys.end(); a = b, ++b)
            if (a->first <= t && t <= b->first)
            {
                blendInto(out, a->second, b->second, (t - a->first) / (b->first - a->first));
                return;
            }
    }
}

// The template bodies live in this source file, so another attribute type needs its own
// instantiation here to link.
template class InterpolateNode<ValueAttribute<int>>;
template class InterpolateNode<ValueAttribute<float>>;
template class InterpolateNode<VectorAttribute<2, int>>;
template class InterpolateNode<VectorAttribute<2, float>>;

template <typename T> void MultAttrib<T>::process()
{
    const T& a = requireAttribute<T>(*this, 0, "attributeOperationNode");
    const T& b = requireAttribute<T>(*this, 1, "attributeOperationNode");
    T& product = requireAttribute<T>(*this, 2, "attributeOperationNode");
    product.value = multiply(a.value, b.value);
}

template class MultAttrib<ValueAttribute<int>>;
template class MultAttrib<ValueAttribute<float>>;

// Neighbouring segments share an end point: 4 points make one segment, 7 make two, and with 6 the
// last two are unused.
int SplineNode::segmentCount() const
{
    const int count = static_cast<int>(points.size());
    return count < 4 ? 0 : (count - 1) / 3;
}

void SplineNode::buildPath()
{
    segmentLengths.clear();
    totalLength = 0.0f;
    for (int k = 0; k < segmentCount(); ++k)
    {
        const Segment segment{&points[static_cast<size_t>(3 * k)]};
        const Point& a = segment.p[0];
        const Point& c = segment.p[3];
        const float length = arcLength(segment, 0.0f, 1.0f, a, c, distance(a, c), 0, 0.0f);
        segmentLengths.push_back(length);
        totalLength += length;
    }
}

bool SplineNode::evaluatePath(float parameter, Point& position, Point& tangent) const
{
    float u = parameter;
    // The exact ends are moved just inside the open range accepted below, so 0 and 1 give a place
    // while other values outside the range are refused. The negated comparisons refuse NaN too.
    if (u == 0.0f)
        u = 0.000001f;
    else if (u == 1.0f)
        u = 0.999999f;
    if (!(totalLength > 0.0f) || !(u > 0.0f && u < 1.0f))
        return false;
    const float s = totalLength * u;
    float a = totalLength;
    // Walks back from the end, with a as the start of segment k. For lengths 30 and 10 and u =
    // 0.8, s is 32, the second segment starts at 30, and x = 2 / 10 = 0.2. A segment of zero
    // length is passed over, since s is already below its start.
    for (int k = static_cast<int>(segmentLengths.size()) - 1; k >= 0; --k)
    {
        a -= segmentLengths[static_cast<size_t>(k)];
        if (s >= a)
        {
            const Segment segment{&points[static_cast<size_t>(3 * k)]};
            const float x = (s - a) / segmentLengths[static_cast<size_t>(k)];
            position = segment.at(x);
            tangent = segment.tangentAt(x);
            return true;
        }
    }
    return false;
}

void SplineNode::process()
{
    if (!(totalLength > 0.0f))
        return;
    const float parameter = requireAttribute<ValueAttribute<float>>(*this, 2, "splineNode").value;
    auto& position = requireAttribute<VectorAttribute<2, float>>(*this, 0, "splineNode");
    auto& heading = requireAttribute<ValueAttribute<float>>(*this, 1, "splineNode");
    Point point, tangent;
    if (!evaluatePath(parameter, point, tangent))
        return;
    position.values[0] = point.first;
    position.values[1] = point.second;
    const float length = std::sqrt(tangent.first * tangent.first + tangent.second * tangent.second);
    // A tangent of zero length has no direction: the heading stays as it was.
    if (!(length > 0.0f))
        return;
    // Rounding can push the ratio slightly past 1, where acos returns NaN.
    const float nx = std::fmax(-1.0f, std::fmin(1.0f, tangent.first / length));
    const float ny = tangent.second / length;
    const float angle = std::acos(nx) * degreesPerRadian;
    // acos covers 0 to 180 degrees, so the sign of y picks the half: the tangent (0, -1) gives 90
    // and (0, 1) gives 270.
    heading.value = ny > 0 ? 360 - angle : angle;
}
