/*
 * Builds each frame by copying a noise background, made once in the constructor, and pasting a
 * scaled portrait over it for each face that facesOf lists. facesOf depends on the frame index
 * alone, so the pixels of drawRgb and the rectangles of writeTruth agree without shared state.
 * After construction the object is only read, and frames can be drawn in any order. Changing a
 * constant or the order of the random draws changes the output bytes.
 */
#include "tools/facevideo/FaceScenes.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <stdexcept>

namespace facevideo
{

namespace
{

// The face fills the middle half of the portrait, both ways.
constexpr float faceInPortrait = 0.5f;
constexpr std::uint32_t textureSeed = 20261214u;
constexpr int textureCell = 24; // pixels between the background's random lattice points

// Raw generator output only: the standard distributions differ between library versions.
float unitRandom(std::mt19937& random)
{
    // The top 24 of the 32 bits fit a float exactly, so the result stays below 1.
    return static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
}

std::uint8_t toByte(float v)
{
    // Clamping comes before the half is added, so 255 becomes 255.5 and truncates back to 255.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

} // namespace

Scenes::Scenes(const cvx::Image& picture) : portrait(picture)
{
    if (portrait.width != portrait.height || portrait.width == 0 || portrait.format == cvx::Image::GREY)
        throw std::runtime_error("the portrait must be a square RGB or RGBA picture");

    // Smooth value noise over a lattice, two octaves, tinted: texture without face-like blobs.
    std::mt19937 random(textureSeed);
    // One extra column covers the division's remainder and one the right-hand neighbour: 1280 / 24
    // + 2 = 55, while pixel 1279 falls in cell 53 and also reads column 54.
    const int cellsX = frameWidth / textureCell + 2;
    const int cellsY = frameHeight / textureCell + 2;
    std::vector<float> coarse(static_cast<size_t>(cellsX * cellsY));
    std::vector<float> fine(static_cast<size_t>(cellsX * cellsY * 4));
    for (float& v : coarse)
        v = unitRandom(random);
    for (float& v : fine)
        v = unitRandom(random);
    auto lattice = [](const std::vector<float>& values, int columns, float fx, float fy)
    {
        const int x = static_cast<int>(fx);
        const int y = static_cast<int>(fy);
        const float tx = fx - x;
        const float ty = fy - y;
        auto at = [&](int i, int j) { return values[static_cast<size_t>(j * columns + i)]; };
        const float top = at(x, y) + (at(x + 1, y) - at(x, y)) * tx;
        const float bottom = at(x, y + 1) + (at(x + 1, y + 1) - at(x, y + 1)) * tx;
        return top + (bottom - top) * ty;
    };
    background.resize(static_cast<size_t>(frameWidth * frameHeight * 3));
    for (int y = 0; y < frameHeight; ++y)
        for (int x = 0; x < frameWidth; ++x)
        {
            const float c = lattice(coarse, cellsX, float(x) / textureCell, float(y) / textureCell);
            const float f = lattice(fine, cellsX * 2, float(x) * 2 / textureCell, float(y) * 2 / textureCell);
            // c and f lie between 0 and 1, so v runs from 60 to 220 and the brightest channel
            // peaks near 218, short of white.
            const float v = 60.0f + 110.0f * c + 50.0f * f;
            std::uint8_t* p = background.data() + (static_cast<size_t>(y) * frameWidth + x) * 3;
            p[0] = toByte(v * 0.9f + 20.0f);
            p[1] = toByte(v * 0.8f + 25.0f);
            p[2] = toByte(v * 0.7f + 35.0f);
        }
}

std::vector<Face> Scenes::facesOf(int index)
{
    // Frame 13 shows no face; every fifth frame shows three, odd frames two, the others one.
    // Sizes stay within the detector's window sizes (40 to 109) with room to spare.
    if (index == 13)
        return {};
    // Runs from 0 at the first frame to 1 at the last, moving the first face right from x 80 to
    // 980 and the second left from 1100 to 400.
    const float t = static_cast<float>(index) / (frameCount - 1);
    std::vector<Face> faces;
    // The remainder keeps the size between 48 and 87: frame 7 gives 48 + 49 % 40 = 57.
    const int main = 48 + (index * 7) % 40;
    faces.push_back(
        {80 + static_cast<int>(t * 900.0f), 120 + static_cast<int>(std::sin(t * 6.0f) * 60.0f), main});
    if (index % 2 == 1 || index % 5 == 0)
        faces.push_back({1100 - static_cast<int>(t * 700.0f), 420, 84 - (index * 3) % 30});
    if (index % 5 == 0)
        faces.push_back({100 + (index * 11) % 200, 560, 60});
    return faces;
}

void Scenes::paste(const Face& face, std::uint8_t* rgb) const
{
    // The portrait square around the face, sampled bilinearly.
    const float side = face.size / faceInPortrait;
    // The margin is half the face on each side: a face of 48 at x 80 gives a side of 96 starting
    // at 56.
    const float left = face.x - (side - face.size) / 2;
    const float top = face.y - (side - face.size) / 2;
    const int channels = static_cast<int>(cvx::Image::bytesPerPixel(portrait.format));
    const int n = static_cast<int>(portrait.width);
    const float scale = n / side;
    for (int y = std::max(0, int(top)); y < std::min(frameHeight, int(top + side)); ++y)
        for (int x = std::max(0, int(left)); x < std::min(frameWidth, int(left + side)); ++x)
        {
            // The two halves map pixel centres to pixel centres. The upper bound keeps ix at n - 2
            // or less so that ix + 1 still exists: with n = 4, sx stops at 2.999.
            const float sx = std::clamp((x + 0.5f - left) * scale - 0.5f, 0.0f, n - 1.001f);
            const float sy = std::clamp((y + 0.5f - top) * scale - 0.5f, 0.0f, n - 1.001f);
            const int ix = static_cast<int>(sx);
            const int iy = static_cast<int>(sy);
            const float fx = sx - ix;
            const float fy = sy - iy;
            auto at = [&](int i, int j, int k)
            { return float(portrait.pixels[(static_cast<size_t>(j) * n + i) * channels + k]); };
            std::uint8_t* p = rgb + (static_cast<size_t>(y) * frameWidth + x) * 3;
            for (int k = 0; k < 3; ++k)
            {
                const float a = at(ix, iy, k) + (at(ix + 1, iy, k) - at(ix, iy, k)) * fx;
                const float b = at(ix, iy + 1, k) + (at(ix + 1, iy + 1, k) - at(ix, iy + 1, k)) * fx;
                p[k] = toByte(a + (b - a) * fy);
            }
        }
}

void Scenes::drawRgb(int index, std::uint8_t* rgb) const
{
    // Overwrites the whole buffer, which must hold frameWidth * frameHeight * 3 bytes, so nothing
    // of an earlier frame survives.
    std::copy(background.begin(), background.end(), rgb);
    for (const Face& face : facesOf(index))
        paste(face, rgb);
}

cvx::Image Scenes::frameRgba(int index) const
{
    std::vector<std::uint8_t> rgb(background.size());
    drawRgb(index, rgb.data());
    cvx::Image image(frameWidth, frameHeight, cvx::Image::RGBA);
    for (size_t i = 0, n = static_cast<size_t>(frameWidth * frameHeight); i < n; ++i)
    {
        std::copy(rgb.begin() + i * 3, rgb.begin() + i * 3 + 3, image.pixels.begin() + i * 4);
        image.pixels[i * 4 + 3] = 255;
    }
    return image;
}

void Scenes::writeTruth(const std::string& path) const
{
    // Binary mode keeps the line ends the same on every platform; the test compares this file byte
    // for byte.
    std::ofstream out(path, std::ios::binary);
    out << "# frame x y width height, one line per face; " << frameCount << " frames of " << frameWidth << "x"
        << frameHeight << " at 1 fps\n";
    for (int i = 0; i < frameCount; ++i)
        for (const Face& f : facesOf(i))
            out << i << " " << f.x << " " << f.y << " " << f.size << " " << f.size << "\n";
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace facevideo
