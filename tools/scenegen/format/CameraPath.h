#pragma once

#include <array>
#include <string>
#include <vector>

namespace scenegen
{

// One key of the camera path: where the camera is, the point it looks at (also its focus) and
// its field of view.
struct CameraKey
{
    float seconds = 0.0f;
    std::array<float, 3> eye{};
    std::array<float, 3> target{};
    float fov = 0.0f;
};

// A box that holds one object of a scene at every time of the animation.
struct ObjectBox
{
    std::string name;
    std::array<float, 3> lo{};
    std::array<float, 3> hi{};
};

// Where the camera's eye comes nearest a box: how near (0 inside it) and when.
struct Approach
{
    float distance = 0.0f;
    float seconds = 0.0f;
};

// How near the eye an object may come. The path tracer's rays start at the eye, so an eye inside
// an object sees only its inside, a black frame, and one just outside sees one face fill the view;
// the near plane lies 1 ahead of the eye, its corners at the widest view of a path (55 degrees,
// 16:9) about 1.46 away, and nothing may come that near.
constexpr float cameraClearance = 1.5f;

// The eye moves in a straight line from key to key and rests at the first key before it and at
// the last after it, as the engine plays a linear position track. Throws std::invalid_argument for
// a path without keys.
Approach nearestApproach(const std::vector<CameraKey>& path, const std::array<float, 3>& lo,
                         const std::array<float, 3>& hi);

// Throws std::invalid_argument naming the first object whose box comes within cameraClearance of
// the eye, how near and when.
void requireClearPath(const std::vector<CameraKey>& path, const std::vector<ObjectBox>& objects);

} // namespace scenegen
