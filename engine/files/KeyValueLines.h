#pragma once

#include "engine/files/File.h"

#include <functional>
#include <string>

namespace QXE
{

// One line of a key-and-value file (emitters, lights): its first two words and its text.
struct KeyValueLine
{
    // The numbers after the key, converted in a row into out (at most count); those the line
    // lacks keep their values.
    int numbers(float* out, int count) const;

    std::string key;
    std::string value;
    const char* text = nullptr;
};

// Calls perLine for every line with a word, in file order. Words are cut to 511 characters, as
// the files' 512-byte word buffers hold; reading stops at the first line the file cannot give
// (its end, or a 0xFF byte), so a stray byte cannot loop it.
void readKeyValueLines(File& file, const std::function<void(const KeyValueLine&)>& perLine);

} // namespace QXE
