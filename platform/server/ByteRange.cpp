/*
 * Turns the text of a Range header into one inclusive span of a body and formats the matching
 * Content-Range value. Parsing starts with kind None and keeps it for syntax it does not take,
 * while Unsatisfiable is left for well-formed ranges that hold no byte of the body. Both steps
 * work against total, so the same full body length has to be passed to each.
 */
#include "platform/server/ByteRange.h"

#include <algorithm>
#include <charconv>

namespace corvane::server
{

namespace
{

std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Decimal digits only; false on anything else or overflow.
bool parseOffset(const std::string& text, std::int64_t& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

} // namespace

std::string ByteRange::contentRange(std::int64_t total) const
{
    if (kind == Satisfiable)
        return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total);
    return "bytes */" + std::to_string(total);
}

ByteRange ByteRange::parse(const std::string& header, std::int64_t total)
{
    ByteRange range;
    const std::string text = trimmed(header);
    const std::string unit = "bytes=";
    if (text.compare(0, unit.size(), unit) != 0)
        return range;
    const std::string spec = trimmed(text.substr(unit.size()));
    const auto dash = spec.find('-');
    if (dash == std::string::npos || spec.find(',') != std::string::npos)
        return range;
    const std::string from = trimmed(spec.substr(0, dash));
    const std::string to = trimmed(spec.substr(dash + 1));

    std::int64_t first = 0;
    std::int64_t last = 0;
    if (from.empty())
    {
        // Suffix form: the last n bytes.
        if (!parseOffset(to, last))
            return range;
        if (last == 0 || total == 0)
        {
            range.kind = Unsatisfiable;
            return range;
        }
        // With total 1000, "bytes=-200" gives 800 to 999. A suffix longer than the body, such as
        // "-5000", is raised to first 0 and covers all of it.
        range.kind = Satisfiable;
        range.first = std::max<std::int64_t>(0, total - last);
        range.last = total - 1;
        return range;
    }
    if (!parseOffset(from, first))
        return range;
    if (to.empty())
        last = total - 1;
    else if (!parseOffset(to, last) || last < first)
        return range;
    // An open range past the end, such as "1000-" of 1000 bytes, arrives here with last 999 below
    // first, so it has to be turned away before the span is stored.
    if (first >= total)
    {
        range.kind = Unsatisfiable;
        return range;
    }
    range.kind = Satisfiable;
    range.first = first;
    // An end beyond the body is cut, not refused: "900-5000" of 1000 bytes becomes 900 to 999.
    range.last = std::min(last, total - 1);
    return range;
}

} // namespace corvane::server
