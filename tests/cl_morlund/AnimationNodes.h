#pragma once

#include "tests/cl_morlund/Node.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

// A keyframe track: maps the time of attribute 0 to a value written to attribute 1 by linear
// interpolation between keys. T is ValueAttribute<int|float> or VectorAttribute<2, int|float>.
template <typename T> class InterpolateNode : public Node
{
public:
    ~InterpolateNode() override;

    void process() override;
    // Id 1 with nothing stored under it gets the node's own output attribute.
    NodeAttribute* getAttribute(int id) override;

    std::map<float, T> keys;
    std::unique_ptr<T> output;
};

class AttribOperationNode : public Node
{
};

// Attribute 2 = attribute 0 * attribute 1, in T's type (ValueAttribute<int|float>).
template <typename T> class MultAttrib : public AttribOperationNode
{
public:
    void process() override;
};

// A chain of cubic Bezier segments; maps the parameter of attribute 2 (0 to 1) to the position
// (attribute 0) and heading in degrees (attribute 1) along it.
class SplineNode : public Node
{
public:
    // The arc-length subdivision of a segment goes no deeper than this.
    static constexpr int maxSubdivisionDepth = 16;

    void process() override;
    void buildPath();
    bool evaluatePath(float parameter, std::pair<float, float>& position,
                      std::pair<float, float>& tangent) const;
    int segmentCount() const;

    std::vector<std::pair<float, float>> points;
    std::vector<float> segmentLengths;
    float totalLength = 0.0f;
};
