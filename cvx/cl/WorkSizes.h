#pragma once

#include <array>
#include <cstdint>

namespace cvx::cl
{

// The one-dimensional global work sizes a throughput test steps through, smallest first: from
// 32 Ki work-items, which a small device finishes in well under a millisecond, up to 16 Mi.
inline constexpr std::array<uint32_t, 7> globalWorkSizes = {0x8000,   0x20000,  0x100000, 0x200000,
                                                            0x400000, 0x800000, 0x1000000};

} // namespace cvx::cl
