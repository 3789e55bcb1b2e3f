#pragma once

namespace QXE
{

// How projections map depth into clip space; 0 until the application sets the convention.
extern float depthRangeScale;
extern float depthRangeDivisor;
extern float depthRangeOffset;
extern float depthRangeBias;

} // namespace QXE
