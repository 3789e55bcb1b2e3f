#pragma once

#include "cvx/media/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace facevideo
{

constexpr int frameWidth = 1280;
constexpr int frameHeight = 720;
constexpr int frameCount = 40;

// A face in a frame: the square the detector should find, in frame pixels.
struct Face
{
    int x;
    int y;
    int size;
};

// The clip's frames: a fixed textured background and, per frame, the portrait pasted so that its
// face covers each Face of facesOf(index).
class Scenes
{
public:
    // portrait: RGB or RGBA, square, face in its middle half (see faceInPortrait).
    explicit Scenes(const cvx::Image& portrait);

    static std::vector<Face> facesOf(int index);
    void drawRgb(int index, std::uint8_t* rgb) const;
    cvx::Image frameRgba(int index) const;
    // One line per face: frame index, x, y, width, height.
    void writeTruth(const std::string& path) const;

private:
    void paste(const Face& face, std::uint8_t* rgb) const;

    cvx::Image portrait;
    std::vector<std::uint8_t> background;
};

} // namespace facevideo
