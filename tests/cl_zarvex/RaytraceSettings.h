#pragma once

#include <array>
#include <cstdint>

// The path tracer's three settings blocks, copied byte for byte into every calculator and
// uploaded unchanged; the kernels give the floats their meaning, the host reads only intParams.
struct RaytraceFloatParams
{
    std::array<float, 4> values{8000.0f, 5.0f, 2.0f, 2.5f};
    std::array<std::int32_t, 2> flags{0, 0};
};

struct RaytraceLightParams
{
    std::array<float, 4> position{8.5f, 16.96f, 6.34f, 1.0f};
    std::array<float, 4> reserved0{0.0f, 0.0f, 0.0f, 0.0f};
    // The unit vector from the origin toward position.
    std::array<float, 4> direction{};
    std::array<float, 4> reserved1{0.0f, 0.0f, 0.0f, 0.0f};
};

struct RaytraceSettings
{
    // What the host reads of the integer block, by index.
    enum IntParam
    {
        lowestStackLevel = 0, // lowest stack level kept by the bounce loop's stack pass
        accumulateFrames = 1, // 1: the accumulation counter grows from frame to frame
        toneMapping = 2,      // 1: the tone-mapping step runs
        bounceCount = 3,      // bounces per sample; also sizes the per-bounce buffers
        sampleCount = 4,      // samples per frame
        kernelFlag = 7,       // passed to the kernels only
        intParamCount = 8
    };

    RaytraceSettings();

    RaytraceFloatParams floatParams;
    std::array<std::int32_t, intParamCount> intParams{1, 0, 1, 2, 1, 0, 0, 0};
    RaytraceLightParams lightParams;
};

// The device reads the blocks as they lie in memory: their sizes are part of the kernels' contract.
static_assert(sizeof(RaytraceFloatParams) == 24);
static_assert(sizeof(RaytraceSettings::intParams) == 32);
static_assert(sizeof(RaytraceLightParams) == 64);
