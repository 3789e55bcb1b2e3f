#pragma once

#include "platform/gpuvendors/Direct3D9.h"

#include <cstdint>

// The NVIDIA driver interface as the machine description calls it. There is no such driver
// library here: initialisation reports the library as missing.
namespace nvapi
{

enum Status : int32_t
{
    ok = 0,
    libraryNotFound = -2,
    nvidiaDeviceNotFound = -6,
};

// The record versions stamp the structure's size and version 1 into one word.
constexpr uint32_t makeVersion(uint32_t size, uint32_t version)
{
    return size | (version << 16);
}

struct DisplayDriverVersion
{
    uint32_t version = makeVersion(140, 1);
    uint32_t driverVersion = 0;
};

struct SliState
{
    uint32_t version = makeVersion(28, 1);
    uint32_t maxNumAfrGroups = 0;
};

Status initialize();
Status getDisplayDriverVersion(void* display, DisplayDriverVersion* version);
Status d3dGetCurrentSliState(d3d9::Device* device, SliState* state);
// The status's name into a text of 64 characters.
Status getErrorMessage(Status status, char (&text)[64]);

} // namespace nvapi
