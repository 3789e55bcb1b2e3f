#pragma once

#include <cstdint>

// Generated scenes with known motion for the optical-flow test: frames are drawn by sampling a
// smooth procedural texture at continuous coordinates, so moving content stays sharp and the
// true flow follows from the scene's parameters.
namespace flowvideo
{

// Smooth value noise of a few octaves, 0 to 1, the same for the same seed and point.
float texture(float x, float y, std::uint32_t seed);

// The whole picture shifted by (dx, dy) pixels per frame: frame k shows the texture at p - k d.
struct Translation
{
    float dx = 0.0f;
    float dy = 0.0f;
};

// The whole picture turned about (cx, cy) by degreesPerFrame (counter-clockwise on screen, y down).
struct Rotation
{
    float cx = 0.0f;
    float cy = 0.0f;
    float degreesPerFrame = 0.0f;
};

// Flow at pixel (x, y) from frame k to frame k + 1.
void trueFlow(const Translation& scene, float x, float y, float& u, float& v);
void trueFlow(const Rotation& scene, float x, float y, float& u, float& v);

// Grey frames (R = G = B), width * height * 3 bytes.
void drawFrame(const Translation& scene, int width, int height, int index, std::uint8_t* rgb);
void drawFrame(const Rotation& scene, int width, int height, int index, std::uint8_t* rgb);

// Textured pinwheels turning at their own speeds over a slowly drifting textured background,
// sized to the frame; coloured.
void drawPinwheels(int width, int height, int index, std::uint8_t* rgb);

} // namespace flowvideo
