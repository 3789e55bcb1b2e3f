/*
 * Reports Direct3D as absent by returning null whatever version is requested.
 */
#include "platform/gpuvendors/Direct3D9.h"

namespace d3d9
{

Direct3D* create(uint32_t)
{
    return nullptr;
}

} // namespace d3d9
