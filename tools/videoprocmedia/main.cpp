// corvane_videoprocmedia: writes the video and pictures of the video-compositions scenes.
//   corvane_videoprocmedia OUTPUT_FOLDER [--size WxH] [--seconds N]
// Same arguments, same bytes: every frame and picture is computed from its index alone.
#include "cvx/media/Image.h"
#include "cvx/media/PNG.h"
#include "tests/support/TheoraEncoder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

namespace
{

// Used for the motion in videoFrame as well as for the encoder's rate, so the motion keeps its
// speed in real time if this changes.
constexpr int framesPerSecond = 25;
constexpr int pictureSide = 512;
constexpr float pi = 3.14159265f;

// Limits the value before the cast, because converting a float outside the target's range is
// undefined. Fractions are cut off, not rounded.
unsigned char byte(float value)
{
    return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// A drifting colour field with bright discs circling over it and a moving diagonal band, so
// every filter of the scene has edges and colours to work on and nearby frames differ.
void videoFrame(int width, int height, int index, std::uint8_t* rgb)
{
    // Time in seconds: frame 25 is at 1.0. All motion below is given per second.
    const float t = static_cast<float>(index) / framesPerSecond;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const float u = static_cast<float>(x) / width;
            const float v = static_cast<float>(y) / height;
            // Each wave stays between 28 and 228, so the discs at 250 and the band at 240 stand
            // out from the field.
            float r = 128 + 100 * std::sin(2 * pi * (u + 0.1f * t));
            float g = 128 + 100 * std::sin(2 * pi * (v * 1.5f - 0.15f * t));
            float b = 128 + 100 * std::sin(2 * pi * (u + v + 0.05f * t));
            for (int disc = 0; disc < 3; ++disc)
            {
                // The discs sit a third of a turn apart and make 0.2 turns a second, one round in
                // 5 s.
                const float angle = 2 * pi * (0.2f * t + disc / 3.0f);
                const float cx = 0.5f + 0.3f * std::cos(angle);
                const float cy = 0.5f + 0.3f * std::sin(angle);
                // Measures the horizontal distance in picture heights too, or the discs would be
                // stretched. At 1280x720 a step of 0.05 in u is 64 pixels, and 0.05 * 1280 / 720
                // is 64 / 720. The limit 0.01 is a radius of 0.1 squared, 72 pixels at that size.
                const float dx = (u - cx) * width / height;
                const float dy = v - cy;
                if (dx * dx + dy * dy < 0.01f)
                {
                    r = disc == 0 ? 250 : 40;
                    g = disc == 1 ? 250 : 40;
                    b = disc == 2 ? 250 : 40;
                }
            }
            // The sum is not negative, so the remainder runs from 0 up to 0.5 and the band repeats
            // at that spacing. It is drawn last and therefore covers the discs.
            const float band = std::fmod(u + v + 0.25f * t, 0.5f);
            if (band < 0.02f)
                r = g = b = 240;
            std::uint8_t* pixel = rgb + 3 * (static_cast<size_t>(y) * width + x);
            pixel[0] = byte(r);
            pixel[1] = byte(g);
            pixel[2] = byte(b);
        }
}

// Rings on a soft vertical gradient: the picture the scene fades in.
cvx::Image overlayPicture()
{
    cvx::Image image(pictureSide, pictureSide, cvx::Image::RGBA);
    for (int y = 0; y < pictureSide; ++y)
        for (int x = 0; x < pictureSide; ++x)
        {
            const float dx = x - pictureSide / 2.0f;
            const float dy = y - pictureSide / 2.0f;
            // Runs between 0 and 1, with one ring about every 50 pixels (2 * pi * 8). In the
            // centre it is 1, which gives red 240 and blue 50.
            const float ring = 0.5f + 0.5f * std::cos(std::sqrt(dx * dx + dy * dy) / 8.0f);
            std::uint8_t* pixel = &image.pixels[4 * (static_cast<size_t>(y) * pictureSide + x)];
            pixel[0] = byte(60 + 180 * ring);
            pixel[1] = byte(40 + 120 * static_cast<float>(y) / pictureSide);
            pixel[2] = byte(200 - 150 * ring);
            pixel[3] = 255;
        }
    return image;
}

// Zero, negative and uneven sizes are refused. Theora codes blocks of 16 by 16 pixels, so the
// accepted sizes need no padding; 720 is 45 blocks.
std::pair<int, int> parseSize(const std::string& text)
{
    int w = 0, h = 0;
    if (std::sscanf(text.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || w % 16 || h % 16)
        throw std::runtime_error("--size takes WxH, multiples of 16: " + text);
    return {w, h};
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        if (argc < 2)
            throw std::runtime_error(
                "usage: corvane_videoprocmedia OUTPUT_FOLDER [--size WxH] [--seconds N]");
        const std::string folder = argv[1];
        theoraenc::Settings settings;
        settings.width = 1280;
        settings.height = 720;
        settings.fpsNumerator = framesPerSecond;
        int seconds = 4;
        // Options are read as pairs of name and value, hence the step of two.
        for (int i = 2; i + 1 < argc; i += 2)
        {
            if (!std::strcmp(argv[i], "--size"))
                std::tie(settings.width, settings.height) = parseSize(argv[i + 1]);
            else if (!std::strcmp(argv[i], "--seconds"))
                seconds = std::stoi(argv[i + 1]);
            else
                throw std::runtime_error(std::string("unknown option ") + argv[i]);
        }

        // Written under a temporary name and renamed, so a stopped build leaves no half video.
        const std::string video = folder + "/videoProc.ogv";
        {
            // The inner block ends the stream's life, so the file is closed before it is renamed.
            std::ofstream out(video + ".part", std::ios::binary);
            // The default of 4 seconds gives 100 frames.
            theoraenc::encode(out, settings, seconds * framesPerSecond,
                              [&](int index, std::uint8_t* rgb)
                              { videoFrame(settings.width, settings.height, index, rgb); });
            if (!out)
                throw std::runtime_error("cannot write " + video);
        }
        // Both names are in the same folder, so the rename does not have to move data between file
        // systems.
        if (std::rename((video + ".part").c_str(), video.c_str()) != 0)
            throw std::runtime_error("cannot rename " + video + ".part");
        // Reached only after the video has its final name; a failed encoding writes no overlay.
        cvx::PNG::save(overlayPicture(), folder + "/overlay.png", false);
    }
    catch (const std::exception& e)
    {
        std::cerr << "corvane_videoprocmedia: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
