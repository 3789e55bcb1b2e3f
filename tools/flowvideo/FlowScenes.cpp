/*
 * Draws frames backwards: for each output pixel it finds where that content lay in frame 0 and
 * samples a procedural texture there, so no frame depends on another. trueFlow gives the forward
 * step that matches drawFrame's backward one, and the two must keep matching signs. Texture values
 * run from 0 to 1 and become bytes through grey. The pinwheel scene adds colour and shares its
 * rows among threads; the others draw on the calling thread.
 */
#include "tools/flowvideo/FlowScenes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace flowvideo
{

namespace
{
constexpr float pi = 3.14159265358979f;
// Texture detail from a 32-pixel period down to 4 pixels.
constexpr int octaves = 4;
constexpr float basePeriod = 32.0f;
// Grey levels the texture spans; kept off black and white so no value clips.
constexpr float darkest = 40.0f;
constexpr float range = 175.0f;

std::uint32_t hash(std::int32_t x, std::int32_t y, std::uint32_t seed)
{
    // Unsigned arithmetic wraps by definition, so negative coordinates, which sampling back in
    // time produces, hash like any others.
    std::uint32_t h = seed * 0x9e3779b9u ^ static_cast<std::uint32_t>(x) * 0x85ebca6bu ^
                      static_cast<std::uint32_t>(y) * 0xc2b2ae35u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

float lattice(std::int32_t x, std::int32_t y, std::uint32_t seed)
{
    return (hash(x, y, seed) & 0xffffu) / 65535.0f;
}

// Smoothstep blend of the four lattice values around (x, y).
float valueNoise(float x, float y, std::uint32_t seed)
{
    // floor, not a cast, which would truncate toward zero: x = -0.25 must give cell -1 and tx
    // 0.75.
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(fx);
    const auto iy = static_cast<std::int32_t>(fy);
    const float tx = x - fx;
    const float ty = y - fy;
    const float sx = tx * tx * (3.0f - 2.0f * tx);
    const float sy = ty * ty * (3.0f - 2.0f * ty);
    const float top = lattice(ix, iy, seed) + sx * (lattice(ix + 1, iy, seed) - lattice(ix, iy, seed));
    const float bottom =
        lattice(ix, iy + 1, seed) + sx * (lattice(ix + 1, iy + 1, seed) - lattice(ix, iy + 1, seed));
    return top + sy * (bottom - top);
}

std::uint8_t grey(float value)
{
    // There is no clamp here: value must lie in 0 to 1, giving 40 to 215.
    return static_cast<std::uint8_t>(std::lround(darkest + range * value));
}

void rotate(float x, float y, float cx, float cy, float radians, float& rx, float& ry)
{
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    // A positive angle turns +x toward +y, which points down the picture: 90 degrees about the
    // origin takes (1, 0) to (0, 1).
    rx = cx + c * (x - cx) - s * (y - cy);
    ry = cy + s * (x - cx) + c * (y - cy);
}

// Draws rows [0, height) on every processor; each pixel depends only on its position, so the
// picture is the same however the rows are shared out.
void forEachRow(int height, const std::function<void(int)>& drawRow)
{
    // hardware_concurrency may return 0 when the count is unknown. drawRow runs on several threads
    // at once, so it may write only its own row.
    const int threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t]
            {
                // Rows are interleaved: with 4 threads, worker 1 draws rows 1, 5, 9 and so on,
                // which spreads costly regions over the workers.
                for (int y = t; y < height; y += threads)
                    drawRow(y);
            });
    // Joining here keeps drawRow and the locals captured by reference alive until the last worker
    // is done.
    for (std::thread& worker : workers)
        worker.join();
}

struct Pinwheel
{
    float cx, cy, radius, degreesPerFrame;
    int blades;
    std::uint32_t seed;
};
} // namespace

float texture(float x, float y, std::uint32_t seed)
{
    float sum = 0.0f;
    float weight = 0.5f;
    float total = 0.0f;
    float period = basePeriod;
    for (int o = 0; o < octaves; ++o)
    {
        sum += weight * valueNoise(x / period, y / period, seed + static_cast<std::uint32_t>(o));
        total += weight;
        weight *= 0.6f;
        period *= 0.5f;
    }
    // The weights 0.5, 0.3, 0.18 and 0.108 add up to 1.088; dividing by that brings the sum back
    // into 0 to 1.
    return sum / total;
}

void trueFlow(const Translation& scene, float, float, float& u, float& v)
{
    u = scene.dx;
    v = scene.dy;
}

void trueFlow(const Rotation& scene, float x, float y, float& u, float& v)
{
    float rx, ry;
    // The step is the same in every frame and zero at the centre; a 90-degree turn about the
    // origin gives (10, 0) a flow of (-10, 10).
    rotate(x, y, scene.cx, scene.cy, scene.degreesPerFrame * pi / 180.0f, rx, ry);
    u = rx - x;
    v = ry - y;
}

void drawFrame(const Translation& scene, int width, int height, int index, std::uint8_t* rgb)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // With dx = 2, pixel 10 of frame 3 and pixel 12 of frame 4 both sample x = 4, which is
            // a flow of 2.
            const std::uint8_t g = grey(texture(x - index * scene.dx, y - index * scene.dy, 11));
            std::uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
            p[0] = p[1] = p[2] = g;
        }
}

void drawFrame(const Rotation& scene, int width, int height, int index, std::uint8_t* rgb)
{
    // A pixel of frame k shows the texture where it was before k turns.
    const float radians = -index * scene.degreesPerFrame * pi / 180.0f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            float sx, sy;
            rotate(static_cast<float>(x), static_cast<float>(y), scene.cx, scene.cy, radians, sx, sy);
            const std::uint8_t g = grey(texture(sx, sy, 23));
            std::uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
            p[0] = p[1] = p[2] = g;
        }
}

void drawPinwheels(int width, int height, int index, std::uint8_t* rgb)
{
    // Placed and sized in units of the frame height; the fastest rim moves about 12 pixels per
    // frame at 720 rows, well inside the colour coding's 30.
    const float unit = height / 720.0f;
    const Pinwheel wheels[] = {
        {0.22f * width, 0.30f * height, 150 * unit, 4.0f, 6, 101},
        {0.55f * width, 0.62f * height, 190 * unit, -3.0f, 8, 102},
        {0.83f * width, 0.28f * height, 120 * unit, 5.5f, 5, 103},
        {0.16f * width, 0.78f * height, 100 * unit, -6.0f, 4, 104},
    };
    // The background drifts right and a little down.
    const float driftX = 1.5f * unit * index;
    const float driftY = 0.5f * unit * index;
    forEachRow(height,
               [&](int y)
               {
                   for (int x = 0; x < width; ++x)
                   {
                       // A pixel shows the last wheel that covers it, else the background; only
                       // the one it shows is drawn.
                       const Pinwheel* shown = nullptr;
                       // There is no early exit, so a later entry wins. At 1280x720 the wheels
                       // stand clear of each other, but at 720x720 the first two overlap.
                       for (const Pinwheel& wheel : wheels)
                       {
                           const float dx = x - wheel.cx;
                           const float dy = y - wheel.cy;
                           if (dx * dx + dy * dy <= wheel.radius * wheel.radius)
                               shown = &wheel;
                       }
                       float r, g, b;
                       if (!shown)
                       {
                           // Dividing by unit samples in 720-row coordinates, so a smaller frame
                           // shows the same pattern scaled down: at 360 rows, pixel 100 reads what
                           // pixel 200 reads at 720.
                           r = texture((x - driftX) / unit, (y - driftY) / unit, 7);
                           g = r;
                           b = texture((x - driftX) / unit, (y - driftY) / unit, 8);
                       }
                       else
                       {
                           const Pinwheel& wheel = *shown;
                           float sx, sy;
                           const float radians = -index * wheel.degreesPerFrame * pi / 180.0f;
                           rotate(static_cast<float>(x), static_cast<float>(y), wheel.cx, wheel.cy, radians,
                                  sx, sy);
                           const float angle = std::atan2(sy - wheel.cy, sx - wheel.cx);
                           // blades is a whole number, so the sine meets itself where atan2 jumps
                           // from pi to -pi and no seam shows.
                           const float blade = 0.5f + 0.5f * std::sin(wheel.blades * angle);
                           const float detail = texture(sx / unit, sy / unit, wheel.seed);
                           r = 0.25f + 0.75f * blade * detail;
                           g = 0.2f + 0.6f * (1.0f - blade) * detail;
                           b = 0.3f + 0.5f * detail;
                       }
                       std::uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
                       p[0] = grey(std::clamp(r, 0.0f, 1.0f));
                       p[1] = grey(std::clamp(g, 0.0f, 1.0f));
                       p[2] = grey(std::clamp(b, 0.0f, 1.0f));
                   }
               });
}

} // namespace flowvideo
