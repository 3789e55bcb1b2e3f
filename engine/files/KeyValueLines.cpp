/*
 * Reads a text file line by line, splits each line into words and hands its key, value and text to
 * a callback, which can ask for the numbers after the key.
 */
#include "engine/files/KeyValueLines.h"

#include "engine/math/Numbers.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace QXE
{

namespace
{

constexpr int lineCapacity = 4096;
constexpr std::size_t maxWordLength = 511;

} // namespace

int KeyValueLine::numbers(float* out, int count) const
{
    const std::string_view line(text);
    // The first occurrence counts; a key that is not found leaves nothing to scan.
    const std::size_t at = line.find(key);
    return scanFloats(at == std::string_view::npos ? std::string_view() : line.substr(at + key.size()), out,
                      count);
}

void readKeyValueLines(File& file, const std::function<void(const KeyValueLine&)>& perLine)
{
    char line[lineCapacity];
    while (!file.eof() && file.readLine(line, sizeof line))
    {
        std::vector<std::string> words = splitWords(line);
        if (words.empty())
            continue;
        KeyValueLine entry;
        entry.key = words[0].substr(0, maxWordLength);
        if (words.size() > 1)
            entry.value = words[1].substr(0, maxWordLength);
        // Points into the buffer the next line overwrites, so a callback that keeps the text must
        // copy it.
        entry.text = line;
        perLine(entry);
    }
}

} // namespace QXE
