/*
 * Measures how near the camera's eye comes to axis-aligned boxes and refuses a path that comes too
 * near one. Both public functions first compare boxes drawn round stretches of the path, which is
 * cheap and can never overstate the closeness left to find, and search a segment only when that
 * bound does not settle it. The arithmetic runs in double, while keys, boxes and results are
 * float.
 */
#include "tools/scenegen/format/CameraPath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace scenegen
{

namespace
{

using Point = std::array<double, 3>;

// Adds up how far the point lies outside along each axis, 0 where it is between the sides. Being 3
// outside in x and 4 in y gives 5. Needs lo <= hi.
double distanceToBox(const Point& p, const std::array<float, 3>& lo, const std::array<float, 3>& hi)
{
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        const double outside = std::max({double(lo[i]) - p[i], 0.0, p[i] - double(hi[i])});
        sum += outside * outside;
    }
    return std::sqrt(sum);
}

Point eyeOf(const CameraKey& k)
{
    return {k.eye[0], k.eye[1], k.eye[2]};
}

Point between(const Point& a, const Point& b, double s)
{
    return {a[0] + (b[0] - a[0]) * s, a[1] + (b[1] - a[1]) * s, a[2] + (b[2] - a[2]) * s};
}

// The distance to a box is convex along a straight line, so a ternary search finds its least
// value on a segment; 100 steps shrink the bracket below a double's resolution.
double nearestOnSegment(const Point& a, const Point& b, const std::array<float, 3>& lo,
                        const std::array<float, 3>& hi)
{
    double low = 0.0, high = 1.0;
    for (int step = 0; step < 100; ++step)
    {
        const double m1 = low + (high - low) / 3.0, m2 = high - (high - low) / 3.0;
        // On a tie the left part is kept. That is sound even where the distance is flat, as inside
        // the box: m1 stays in the bracket and is as near as m2.
        if (distanceToBox(between(a, b, m1), lo, hi) <= distanceToBox(between(a, b, m2), lo, hi))
            high = m2;
        else
            low = m1;
    }
    return 0.5 * (low + high);
}

// The box round the eye's places from key `first` to key `last`: no point of that stretch is
// nearer an object than this box is.
ObjectBox stretchBox(const std::vector<CameraKey>& path, std::size_t first, std::size_t last)
{
    // Starts as the first eye position, so one key gives a box without size. The name is not used.
    ObjectBox box{"", path[first].eye, path[first].eye};
    for (std::size_t k = first; k <= last; ++k)
        for (int i = 0; i < 3; ++i)
        {
            box.lo[i] = std::min(box.lo[i], path[k].eye[i]);
            box.hi[i] = std::max(box.hi[i], path[k].eye[i]);
        }
    return box;
}

// Along an axis where the boxes overlap the gap is 0; x ranges 0 to 1 and 4 to 5 give 3.
double boxGap(const ObjectBox& a, const std::array<float, 3>& lo, const std::array<float, 3>& hi)
{
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        const double gap = std::max({double(a.lo[i]) - hi[i], 0.0, double(lo[i]) - a.hi[i]});
        sum += gap * gap;
    }
    return std::sqrt(sum);
}

} // namespace

Approach nearestApproach(const std::vector<CameraKey>& path, const std::array<float, 3>& lo,
                         const std::array<float, 3>& hi)
{
    if (path.empty())
        throw std::invalid_argument("a camera path needs a key");
    // The first key is the starting answer, which is also the whole answer for a path of one key.
    Approach nearest{float(distanceToBox(eyeOf(path.front()), lo, hi)), path.front().seconds};
    for (std::size_t k = 0; k + 1 < path.size(); ++k)
    {
        // The segment lies within its box, so it cannot beat the best distance so far.
        if (boxGap(stretchBox(path, k, k + 1), lo, hi) >= nearest.distance)
            continue;
        const Point a = eyeOf(path[k]), b = eyeOf(path[k + 1]);
        const double s = nearestOnSegment(a, b, lo, hi);
        const auto distance = float(distanceToBox(between(a, b, s), lo, hi));
        // Time runs evenly along a segment: a quarter of the way from 8 s to 16 s is 10 s. The
        // strict comparison keeps the earlier of two equal approaches.
        if (distance < nearest.distance)
            nearest = {distance, float(path[k].seconds + (path[k + 1].seconds - path[k].seconds) * s)};
    }
    return nearest;
}

void requireClearPath(const std::vector<CameraKey>& path, const std::vector<ObjectBox>& objects)
{
    if (path.empty())
        throw std::invalid_argument("a camera path needs a key");
    const ObjectBox travelled = stretchBox(path, 0, path.size() - 1);
    for (const ObjectBox& object : objects)
    {
        // Drops objects far from the whole path before the search segment by segment.
        if (boxGap(travelled, object.lo, object.hi) >= cameraClearance)
            continue;
        const Approach a = nearestApproach(path, object.lo, object.hi);
        if (a.distance >= cameraClearance)
            continue;
        char text[160];
        std::snprintf(text, sizeof text, " comes %.3g from the camera's eye at %.2f s; the least is %.3g",
                      double(a.distance), double(a.seconds), double(cameraClearance));
        // The name is joined outside the fixed buffer, so a long one is not cut.
        throw std::invalid_argument(object.name + text);
    }
}

} // namespace scenegen
