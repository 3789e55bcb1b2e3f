/*
 * Reads numbers and words out of text with std::from_chars, which ignores the C locale, and scales
 * scene times with a range check. takeFloat is the shared step: it reads one number and moves the
 * caller's position past it, so leadingFloat calls it once and scanFloats repeats it. leadingInt
 * parses by itself because it clamps to the int range where takeFloat falls back to 0.
 */
#include "engine/math/Numbers.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace QXE
{

namespace
{

bool isSpace(char c)
{
    // std::isspace is undefined for a negative char, which a byte above 127 can be, hence the
    // cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// One number at the position; advances past it. from_chars takes no '+', so it is stepped over.
bool takeFloat(std::string_view text, std::size_t& at, float& value)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    std::size_t start = at;
    if (start < text.size() && text[start] == '+')
        ++start;
    // With the plus stepped over, from_chars would accept the minus, so "+-5" is refused here.
    if (start < text.size() && text[start] == '-' && start != at)
        return false;
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), parsed);
    if (error == std::errc::invalid_argument)
        return false;
    // Out of range: the C library gives +-HUGE_VAL or 0 and still consumes the digits.
    if (error == std::errc::result_out_of_range)
        parsed = 0.0;
    value = static_cast<float>(parsed);
    at = static_cast<std::size_t>(end - text.data());
    return true;
}

} // namespace

float leadingFloat(std::string_view text)
{
    std::size_t at = 0;
    float value = 0.0f;
    return takeFloat(text, at, value) ? value : 0.0f;
}

std::int32_t scaledTimeMs(std::uint32_t timeMs, float multiplier)
{
    const std::optional<std::int32_t> scaled =
        truncatedTo<std::int32_t>(static_cast<float>(timeMs) * multiplier);
    // The test follows truncation, so a product of -0.4 becomes 0 and passes, while -1 throws.
    if (!scaled || *scaled < 0)
        throw std::range_error("scene time out of range: " + std::to_string(timeMs) +
                               " ms times the animation multiplier " + std::to_string(multiplier));
    return *scaled;
}

int leadingInt(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    // For "+-5" the plus stays, from_chars finds no number and the result is 0.
    if (at < text.size() && text[at] == '+' && at + 1 < text.size() && text[at + 1] != '-')
        ++at;
    long long parsed = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), parsed);
    if (error == std::errc::invalid_argument)
        return 0;
    // Clamps by sign: "3000000000" gives INT_MAX. An out-of-range error implies digits were read,
    // so text[at] exists.
    if (error == std::errc::result_out_of_range || parsed > INT_MAX || parsed < INT_MIN)
        return text[at] == '-' ? INT_MIN : INT_MAX;
    return static_cast<int>(parsed);
}

int scanFloats(std::string_view text, float* out, int count)
{
    std::size_t at = 0;
    int converted = 0;
    // A failed read leaves its slot in out untouched.
    while (converted < count && takeFloat(text, at, out[converted]))
        ++converted;
    return converted;
}

std::vector<std::string> splitWords(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size())
    {
        while (at < line.size() && isSpace(line[at]))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && !isSpace(line[at]))
            ++at;
        if (at > start)
            words.emplace_back(line.substr(start, at - start));
    }
    return words;
}

} // namespace QXE
