/*
 * Answers the driver queries with libraryNotFound, leaving their output records as they were, and
 * names status codes.
 */
#include "platform/gpuvendors/Nvapi.h"

#include <cstdio>

namespace nvapi
{

Status initialize()
{
    return libraryNotFound;
}

Status getDisplayDriverVersion(void*, DisplayDriverVersion*)
{
    return libraryNotFound;
}

Status d3dGetCurrentSliState(d3d9::Device*, SliState*)
{
    return libraryNotFound;
}

Status getErrorMessage(Status status, char (&text)[64])
{
    // Stays in place for a status the switch does not list.
    const char* name = "NVAPI_ERROR";
    switch (status)
    {
    case ok:
        name = "NVAPI_OK";
        break;
    case libraryNotFound:
        name = "NVAPI_LIBRARY_NOT_FOUND";
        break;
    case nvidiaDeviceNotFound:
        name = "NVAPI_NVIDIA_DEVICE_NOT_FOUND";
        break;
    }
    // The array reference keeps sizeof at 64, so the text is cut to fit and terminated.
    std::snprintf(text, sizeof text, "%s", name);
    return ok;
}

} // namespace nvapi
