#pragma once

#include <cstdint>
#include <string>

namespace corvane::server
{

// One byte range of a "Range" header, both ends inclusive.
struct ByteRange
{
    enum Kind
    {
        None,         // no header, or one we answer with the whole body (malformed, several ranges)
        Satisfiable,  // first..last lie inside the body
        Unsatisfiable // starts at or past the end: 416
    };

    Kind kind = None;
    std::int64_t first = 0;
    std::int64_t last = -1;

    std::int64_t length() const { return last - first + 1; }
    std::string contentRange(std::int64_t total) const;

    // Reads "bytes=a-b", "bytes=a-" or "bytes=-n" against a body of the given length.
    static ByteRange parse(const std::string& header, std::int64_t total);
};

} // namespace corvane::server
