/*
 * Gives the descriptor an out-of-line destructor with default member-wise cleanup.
 */
#include "engine/CubeEnvMapDescriptor.h"

namespace QXE
{

CubeEnvMapDescriptor::~CubeEnvMapDescriptor() = default;

} // namespace QXE
