#pragma once

namespace QXE
{

// The classic 15-bit linear congruential generator, seeded with 1 once per process: node
// phases stay in 0..200 and are the same in every run, whatever the C library's rand().
constexpr int classicRandomMax = 32767;
int classicRandom();

} // namespace QXE
