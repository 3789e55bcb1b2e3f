// corvane_testpictures DATA_FOLDER (data/sync/data/cvx): draws the frames the mining and diagnostic tests
// show, into DATA_FOLDER/media/desktop/bitcoin/bitcoin_frame.png (RGBA) and
// DATA_FOLDER/media/desktop/diag/logo_frame.png (RGB). The drawing is deterministic, so the
// committed files can be made again byte for byte.
#include "cvx/media/Image.h"
#include "cvx/media/PNG.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace
{

constexpr unsigned width = 384;
constexpr unsigned height = 216;

struct Colour
{
    uint8_t r, g, b, a;
};

void put(cvx::Image& image, unsigned x, unsigned y, Colour c)
{
    const unsigned channels = cvx::Image::bytesPerPixel(image.format);
    uint8_t* p = image.pixels.data() + (size_t(y) * image.width + x) * channels;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    if (channels == 4)
        p[3] = c.a;
}

// A gold coin with a ring and a block stripe across it, on a dark field of hash-like cells whose
// alpha fades toward the edges.
cvx::Image miningFrame()
{
    cvx::Image image(width, height, cvx::Image::RGBA);
    const double cx = width / 2.0, cy = height / 2.0, radius = height * 0.36;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double d = std::sqrt(dx * dx + dy * dy);
            // Cells of 12 pixels, lit by a fixed bit pattern of their coordinates.
            const unsigned cell = (x / 12) * 31u + (y / 12) * 17u;
            const bool lit = ((cell * 2654435761u) >> 29) == 0 && x % 12 && y % 12;
            Colour c{18, 22, 34, 255};
            if (lit)
                c = {40, 70, 110, 255};
            const double edge = std::min(std::min(x, width - 1 - x), std::min(y, height - 1 - y));
            c.a = static_cast<uint8_t>(std::min(255.0, 96.0 + edge * 8.0));
            if (d < radius)
            {
                const bool ring = d > radius * 0.82;
                const bool stripe = std::fabs(dy) < radius * 0.12 && std::fabs(dx) < radius * 0.55;
                c = ring ? Colour{196, 140, 24, 255} : Colour{240, 182, 48, 255};
                if (stripe)
                    c = {120, 80, 10, 255};
            }
            put(image, x, y, c);
        }
    return image;
}

// A test card: eight colour bars over a grey ramp, a white frame and a centre cross.
cvx::Image diagnosticFrame()
{
    static const Colour bars[8] = {{235, 235, 235, 255}, {235, 235, 16, 255}, {16, 235, 235, 255},
                                   {16, 235, 16, 255},   {235, 16, 235, 255}, {235, 16, 16, 255},
                                   {16, 16, 235, 255},   {16, 16, 16, 255}};
    cvx::Image image(width, height, cvx::Image::RGB);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            Colour c = bars[x * 8 / width];
            if (y >= height * 2 / 3)
            {
                const auto level = static_cast<uint8_t>((x * 16 / width) * 17);
                c = {level, level, level, 255};
            }
            const bool frame = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
            const bool cross = (x / 2 == width / 4 && y > height / 3 && y < height * 2 / 3) ||
                               (y / 2 == height / 4 && x > width / 3 && x < width * 2 / 3);
            if (frame || cross)
                c = {255, 255, 255, 255};
            put(image, x, y, c);
        }
    return image;
}

void write(const cvx::Image& image, const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    cvx::PNG::save(image, path.string(), false);
    std::printf("%s\n", path.string().c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: corvane_testpictures DATA_FOLDER\n");
        return 2;
    }
    try
    {
        const std::filesystem::path data = argv[1];
        write(miningFrame(), data / "media/desktop/bitcoin/bitcoin_frame.png");
        write(diagnosticFrame(), data / "media/desktop/diag/logo_frame.png");
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "corvane_testpictures: %s\n", e.what());
        return 1;
    }
    return 0;
}
