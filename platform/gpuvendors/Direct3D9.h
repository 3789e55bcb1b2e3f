#pragma once

#include <cstdint>

// Direct3D 9, which the SLI query needs a device of. There is no Direct3D here: creation
// answers null, as on a system without the runtime.
namespace d3d9
{

// The SDK version the machine description asks for.
constexpr uint32_t sdkVersion = 0x80000020;

class Device
{
public:
    virtual ~Device() = default;
    virtual void release() = 0;
};

// Back buffer size and format, swap effect and windowed flag of the device to create.
struct PresentParameters
{
    uint32_t backBufferWidth = 1;
    uint32_t backBufferHeight = 1;
    uint32_t backBufferFormat = 0;
    uint32_t swapEffect = 1;
    bool windowed = true;
};

class Direct3D
{
public:
    virtual ~Direct3D() = default;
    // A device for the focus window on the default adapter; an HRESULT.
    virtual int32_t createDevice(unsigned long focusWindow, const PresentParameters& parameters,
                                 Device** device) = 0;
    virtual void release() = 0;
};

Direct3D* create(uint32_t version);

} // namespace d3d9
