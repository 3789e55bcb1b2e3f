#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Every target reads one input through LLVMFuzzerTestOneInput: libFuzzer calls it when the build
// links libFuzzer, Replay.cpp's main otherwise, once per file of a corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace corvane::fuzz
{

inline std::string text(const std::uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A folder of this process below the system's temporary folder, made once.
std::string scratchFolder();

} // namespace corvane::fuzz
