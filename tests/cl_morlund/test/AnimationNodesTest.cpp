/*
 * Tests nodes that compute animated values: interpolation between keys, products of two
 * attributes, and positions and headings along a spline. Small fixtures wire a node's numbered
 * attributes to local objects; a test then changes an input, runs process and reads the output
 * attribute. Much of the checking concerns edges, such as times outside the keys, inputs of the
 * wrong kind, and coordinates that overflow or are not numbers.
 */
#include "tests/cl_morlund/AnimationNodes.h"

#include "tests/cl_morlund/test/ScriptFixture.h"

#include <cmath>
#include <limits>

namespace
{

// An interpolation node wired to its own time attribute.
template <typename T> struct Track
{
    InterpolateNode<T> node;
    ValueAttribute<float> time;

    // The node is given the address of a member, so a Track must stay where it was built.
    // Attribute 1 is left unset, which makes the node supply its own output.
    Track() { node.setAttribute(0, &time); }
    T& at(float t)
    {
        time.value = t;
        node.process();
        // Refers to the node's one output object, so the next call overwrites what this one
        // returned.
        return *dynamic_cast<T*>(node.getAttribute(1));
    }
};

// Takes the value's type from the attribute, so it fits the single-value kinds; vector keys are
// filled by hand below.
template <typename T> T valueKey(decltype(T::value) v)
{
    T key;
    key.value = v;
    return key;
}

TEST(InterpolateNode, FloatValuesClampAtTheEnds)
{
    Track<ValueAttribute<float>> track;
    track.node.keys = {{0.0f, valueKey<ValueAttribute<float>>(10.0f)},
                       {1.0f, valueKey<ValueAttribute<float>>(20.0f)}};
    // At 0.25 the result is 10 + 0.25 * 10 = 12.5. Time 0 comes last on purpose: it leaves 10 in
    // the output, which the check after the loop expects to find untouched.
    const std::pair<float, float> cases[] = {
        {-1.0f, 10.0f}, {0.25f, 12.5f}, {1.0f, 20.0f}, {2.0f, 20.0f}, {0.0f, 10.0f}};
    for (const auto& [t, expected] : cases)
        EXPECT_FLOAT_EQ(track.at(t).value, expected) << t;
    // A time that is not a number leaves the output as it was.
    EXPECT_FLOAT_EQ(track.at(std::nanf("")).value, 10.0f);
}

TEST(InterpolateNode, IntValuesTruncateTowardZero)
{
    Track<ValueAttribute<int>> up, down, three;
    up.node.keys = {{0.0f, valueKey<ValueAttribute<int>>(0)}, {1.0f, valueKey<ValueAttribute<int>>(10)}};
    down.node.keys = {{0.0f, valueKey<ValueAttribute<int>>(0)}, {1.0f, valueKey<ValueAttribute<int>>(-10)}};
    three.node.keys = {{0.0f, valueKey<ValueAttribute<int>>(0)},
                       {1.0f, valueKey<ValueAttribute<int>>(7)},
                       {2.0f, valueKey<ValueAttribute<int>>(100)}};
    // The exact values are 5.5 and -5.5. Rounding down would give -6 for the second, so the pair
    // tells truncation from flooring.
    EXPECT_EQ(up.at(0.55f).value, 5);
    EXPECT_EQ(down.at(0.55f).value, -5);
    EXPECT_EQ(three.at(1.0f).value, 7) << "the earlier pair at fraction 1";
    // Halfway between 7 and 100 is 53.5, which truncates to 53.
    EXPECT_EQ(three.at(1.5f).value, 53);
}

TEST(InterpolateNode, SingleKeyAndVectors)
{
    Track<ValueAttribute<int>> single;
    single.node.keys = {{2.0f, valueKey<ValueAttribute<int>>(7)}};
    // A single key has no pair to interpolate between, so its value must hold before, at and after
    // its time.
    for (const float t : {-5.0f, 2.0f, 9.0f})
        EXPECT_EQ(single.at(t).value, 7) << t;

    Track<VectorAttribute<2, float>> path;
    VectorAttribute<2, float> a, b;
    a.values[0] = 0.0f;
    a.values[1] = 10.0f;
    b.values[0] = 4.0f;
    b.values[1] = -10.0f;
    path.node.keys = {{0.0f, a}, {2.0f, b}};
    // Time 0.5 between keys at 0 and 2 is fraction 0.25: 0 + 0.25 * 4 = 1, and 10 - 0.25 * 20 = 5.
    EXPECT_FLOAT_EQ(path.at(0.5f).values[0], 1.0f);
    EXPECT_FLOAT_EQ(path.at(0.5f).values[1], 5.0f);

    Track<VectorAttribute<2, int>> grid;
    VectorAttribute<2, int> c, d;
    d.values[0] = 9;
    d.values[1] = -9;
    // The first key keeps its default values, and the expectations count on those being zero: 4.5
    // and -4.5 truncate to 4 and -4.
    grid.node.keys = {{0.0f, c}, {1.0f, d}};
    EXPECT_EQ(grid.at(0.5f).values[0], 4);
    EXPECT_EQ(grid.at(0.5f).values[1], -4);
    EXPECT_EQ(grid.at(3.0f).values[1], -9);
}

TEST(InterpolateNode, OutputIsMadeOnceAndYieldsToTheScripts)
{
    InterpolateNode<ValueAttribute<float>> node;
    // Nothing was set as attribute 1, so asking for it must produce an output, and asking again
    // must give the same object.
    NodeAttribute* own = node.getAttribute(1);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(node.getAttribute(1), own);
    ValueAttribute<float> scripts;
    node.setAttribute(1, &scripts);
    EXPECT_EQ(node.getAttribute(1), &scripts);
    // Setting null takes the script's attribute away; the node's own output must return at its old
    // address, since others may still point to it.
    node.setAttribute(1, nullptr);
    EXPECT_EQ(node.getAttribute(1), own) << "handed out once, the same output comes back";
}

TEST(InterpolateNode, MissingTimeFailsNamingTheNode)
{
    InterpolateNode<ValueAttribute<float>> node;
    node.keys = {{0.0f, valueKey<ValueAttribute<float>>(1.0f)}};
    try
    {
        node.process();
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        // The whole text is compared, so rewording the node's message breaks this test.
        EXPECT_STREQ(e.what(), "interpolate node: attribute 0 is missing or of another kind "
                               "(ValueAttribute<float> wanted)");
    }
    // An attribute that is present but holds an int must be refused just like a missing one.
    ValueAttribute<int> wrongKind;
    node.setAttribute(0, &wrongKind);
    EXPECT_THROW(node.process(), std::runtime_error);
    // Without keys the step does nothing and reads nothing.
    InterpolateNode<ValueAttribute<float>> empty;
    EXPECT_NO_THROW(empty.process());
}

TEST(MultAttribNode, MultipliesInItsType)
{
    MultAttrib<ValueAttribute<int>> ints;
    ValueAttribute<int> a, b, product;
    a.value = 3;
    b.value = -4;
    ints.setAttribute(0, &a);
    ints.setAttribute(1, &b);
    ints.setAttribute(2, &product);
    ints.process();
    EXPECT_EQ(product.value, -12);

    MultAttrib<ValueAttribute<float>> floats;
    ValueAttribute<float> x, y, z;
    x.value = 0.5f;
    y.value = 3.0f;
    floats.setAttribute(0, &x);
    floats.setAttribute(1, &y);
    floats.setAttribute(2, &z);
    floats.process();
    EXPECT_FLOAT_EQ(z.value, 1.5f);
    // The int attribute a replaces a float factor: mixed kinds must throw rather than be
    // converted.
    floats.setAttribute(1, &a);
    EXPECT_THROW(floats.process(), std::runtime_error);
}

// A spline node wired to its position, heading and parameter attributes.
struct Path
{
    SplineNode node;
    VectorAttribute<2, float> position;
    ValueAttribute<float> heading;
    ValueAttribute<float> parameter;

    explicit Path(std::vector<std::pair<float, float>> points)
    {
        // The points must be in place before buildPath, which measures the segments from them. As
        // with Track, the node holds addresses of members, so a Path must not move.
        node.points = std::move(points);
        node.buildPath();
        node.setAttribute(0, &position);
        node.setAttribute(1, &heading);
        node.setAttribute(2, &parameter);
    }
    void at(float u)
    {
        parameter.value = u;
        node.process();
    }
};

TEST(SplineNode, StraightSegmentsAndHeadings)
{
    // Doubling each end point puts the control points on the ends, so the curve is a straight line
    // whose middle parameter falls on its middle point, x = 5.
    Path straight({{0, 0}, {0, 0}, {10, 0}, {10, 0}});
    EXPECT_NEAR(straight.node.totalLength, 10.0f, 0.1f);
    straight.at(0.5f);
    EXPECT_NEAR(straight.position.values[0], 5.0f, 0.05f);
    EXPECT_NEAR(straight.position.values[1], 0.0f, 1e-5f);
    EXPECT_NEAR(straight.heading.value, 0.0f, 1e-3f);

    // Headings are in degrees, with y growing downward: a path toward larger y is expected at 270,
    // one toward smaller y at 90.
    Path down({{0, 0}, {0, 0}, {0, 10}, {0, 10}});
    Path up({{0, 10}, {0, 10}, {0, 0}, {0, 0}});
    for (const float u : {0.1f, 0.5f, 0.9f})
    {
        down.at(u);
        up.at(u);
        EXPECT_NEAR(down.heading.value, 270.0f, 1e-3f) << u;
        EXPECT_NEAR(up.heading.value, 90.0f, 1e-3f) << u;
    }
}

TEST(SplineNode, ParameterEndsAndOutOfRange)
{
    Path path({{0, 0}, {0, 0}, {10, 0}, {10, 0}});
    std::pair<float, float> at0, at1, tangent, expected0, expected1;
    ASSERT_TRUE(path.node.evaluatePath(0.0f, at0, tangent));
    ASSERT_TRUE(path.node.evaluatePath(0.000001f, expected0, tangent));
    ASSERT_TRUE(path.node.evaluatePath(1.0f, at1, tangent));
    ASSERT_TRUE(path.node.evaluatePath(0.999999f, expected1, tangent));
    // Compared exactly, not within a tolerance: parameters 0 and 1 must give the very points of
    // 0.000001 and 0.999999.
    EXPECT_EQ(at0, expected0);
    EXPECT_EQ(at1, expected1);
    EXPECT_NEAR(at1.first, 10.0f, 1e-3f);

    path.at(0.5f);
    const float x = path.position.values[0];
    // The position from 0.5 serves as the mark: a parameter outside 0 to 1, or one that is not a
    // number, must leave it there.
    for (const float outside : {1.5f, -0.1f, std::nanf("")})
    {
        path.at(outside);
        EXPECT_EQ(path.position.values[0], x) << outside << ": nothing is written";
    }
}

TEST(SplineNode, SegmentCountsAndZeroTangent)
{
    // The first segment takes four points and each further one three more, sharing an end: 7
    // points give (7 - 1) / 3 = 2, while 6 give 1 and the leftover points are ignored.
    const std::pair<size_t, int> counts[] = {{7, 2}, {6, 1}, {4, 1}, {3, 0}, {10, 3}};
    for (const auto& [points, segments] : counts)
    {
        SplineNode node;
        for (size_t i = 0; i < points; ++i)
            node.points.emplace_back(static_cast<float>(i), 0.0f);
        node.buildPath();
        EXPECT_EQ(node.segmentLengths.size(), static_cast<size_t>(segments)) << points;
    }
    // Three points: no segment, the step does nothing (not even the attribute check).
    SplineNode none;
    none.points = {{0, 0}, {1, 1}, {2, 2}};
    none.buildPath();
    EXPECT_NO_THROW(none.process());

    // This segment turns back on itself: at its middle the tangent is exactly zero.
    Path cusp({{0, 0}, {10, 0}, {0, 0}, {10, 0}});
    // These marker values show which outputs the step writes. As a cubic Bezier curve, x at the
    // middle is (0 + 3 * 10 + 3 * 0 + 10) / 8 = 5, while the heading has no direction to take.
    cusp.heading.value = 123.0f;
    cusp.position.values[0] = -1.0f;
    cusp.at(0.5f);
    EXPECT_EQ(cusp.heading.value, 123.0f);
    EXPECT_NEAR(cusp.position.values[0], 5.0f, 1e-4f) << "the position is still written";
}

TEST(SplineNode, HugeAndNonFiniteCoordinatesEndTheSubdivision)
{
    // Distances that overflow make the length infinite, and evaluating then fails: nothing is
    // written.
    const float huge = std::numeric_limits<float>::max() / 4;
    // Squaring these differences exceeds the float range: 1e20 squared is 1e40, and the largest
    // float is about 3.4e38.
    const std::vector<std::vector<std::pair<float, float>>> overflowing = {
        {{0, 0}, {huge, -huge}, {-huge, huge}, {huge, huge}},
        {{0, 0}, {1e20f, 3e19f}, {-2e20f, 1e19f}, {1e-20f, 5e20f}},
    };
    for (size_t i = 0; i < overflowing.size(); ++i)
    {
        Path path(overflowing[i]);
        ASSERT_EQ(path.node.segmentLengths.size(), 1u) << i;
        EXPECT_EQ(path.node.totalLength, std::numeric_limits<float>::infinity()) << i;
        // Marks both outputs first, so that a write of any kind would show.
        path.position.values[0] = -7.0f;
        path.heading.value = 123.0f;
        path.at(0.5f);
        EXPECT_EQ(path.position.values[0], -7.0f) << i;
        EXPECT_EQ(path.heading.value, 123.0f) << i;
    }

    // A control point that is not a number makes the midpoint test fail to compare: the first
    // interval is final and the length is the chord between the finite ends.
    const float inf = std::numeric_limits<float>::infinity();
    for (const float odd : {inf, std::nanf("")})
    {
        Path path({{0, 0}, {odd, 0}, {0, odd}, {1, 1}});
        ASSERT_EQ(path.node.segmentLengths.size(), 1u) << odd;
        // The finite ends are (0, 0) and (1, 1), so the chord is the square root of 2.
        EXPECT_FLOAT_EQ(path.node.totalLength, std::sqrt(2.0f)) << odd;
    }

    // Large but measurable: float steps there are far coarser than the tolerance, so only the
    // depth bound ends the splitting; the length still bounds the chord and a point is found.
    const float far = 1e17f;
    // Squares here stay near 1e35, within the float range, but neighbouring floats near 1e17 lie
    // billions apart.
    Path wide({{0, 0}, {far, 3 * far}, {2 * far, -3 * far}, {3 * far, 0}});
    ASSERT_TRUE(std::isfinite(wide.node.totalLength));
    EXPECT_GE(wide.node.totalLength, 3 * far);
    wide.at(0.5f);
    EXPECT_TRUE(std::isfinite(wide.position.values[0]));
    // The curve's middle lies at x = (0 + 3 * 1 + 3 * 2 + 3) / 8 = 1.5 times far; the test asks
    // only for a point strictly between the ends, as precision is coarse.
    EXPECT_GT(wide.position.values[0], 0.0f);
    EXPECT_LT(wide.position.values[0], 3 * far);
}

} // namespace
