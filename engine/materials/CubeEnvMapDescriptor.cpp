/*
 * Gives the descriptor's virtual destructor its single out-of-line definition.
 */
#include "engine/materials/CubeEnvMapDescriptor.h"

namespace QXE
{

CubeEnvMapDescriptor::~CubeEnvMapDescriptor() = default;

} // namespace QXE
