#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Between the parts of an input that stands for several files.
inline constexpr const char* partSeparator = "\n<<file>>\n";

// Empties folder, then writes part i of the input (the bytes between separators) to names[i]
// below it, making the folders a name holds. Parts past the names are dropped; names past the
// parts get no file, so every file can also be missing.
void writeParts(const std::uint8_t* data, std::size_t size, const std::string& folder,
                const std::vector<std::string>& names);

// Writes the bytes to path, replacing what was there.
void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

} // namespace corvane::fuzz
