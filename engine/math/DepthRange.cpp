/*
 * Holds the shared values that ortho and setObliqueNearPlane read.
 */
#include "engine/math/DepthRange.h"

namespace QXE
{

float depthRangeScale = 0.0f;
float depthRangeDivisor = 0.0f;
float depthRangeOffset = 0.0f;
float depthRangeBias = 0.0f;

} // namespace QXE
