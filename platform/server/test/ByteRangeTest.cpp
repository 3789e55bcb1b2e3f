/*
 * Checks ByteRange, which reads a Range header against the length of a body and writes the
 * matching Content-Range value. parse sorts a header into three kinds: a range that can be served,
 * one that lies outside the body, and none at all for text that is not one well-formed range.
 */
#include "platform/server/ByteRange.h"

#include <gtest/gtest.h>

namespace corvane::server
{
namespace
{

// Both ends are offsets counted from 0 and inclusive, so a body of 100 bytes ends at 99.
struct RangeCase
{
    const char* header;
    std::int64_t total;
    ByteRange::Kind kind;
    std::int64_t first;
    std::int64_t last;
};

TEST(ByteRangeTest, ParsesSingleRangesAgainstTheBodyLength)
{
    // "bytes=-30" asks for the last 30 bytes: 100 - 30 = 70 up to 99.
    const RangeCase cases[] = {
        {"bytes=0-9", 100, ByteRange::Satisfiable, 0, 9},
        {"bytes=10-", 100, ByteRange::Satisfiable, 10, 99},
        {"bytes=90-200", 100, ByteRange::Satisfiable, 90, 99},
        {"bytes=-30", 100, ByteRange::Satisfiable, 70, 99},
        {"bytes=-300", 100, ByteRange::Satisfiable, 0, 99},
        {" bytes = 5 - 6 ", 100, ByteRange::None, 0, -1}, // spaces around "=" are not the form
        {"bytes=99-99", 100, ByteRange::Satisfiable, 99, 99},
        {"bytes=100-", 100, ByteRange::Unsatisfiable, 0, -1},
        {"bytes=0-", 0, ByteRange::Unsatisfiable, 0, -1},
        {"bytes=-0", 100, ByteRange::Unsatisfiable, 0, -1},
        {"", 100, ByteRange::None, 0, -1},
        {"items=0-1", 100, ByteRange::None, 0, -1},
        {"bytes=5-2", 100, ByteRange::None, 0, -1},
        {"bytes=0-1,5-6", 100, ByteRange::None, 0, -1},
        {"bytes=a-", 100, ByteRange::None, 0, -1},
        {"bytes=99999999999999999999-", 100, ByteRange::None, 0, -1},
    };
    for (const RangeCase& c : cases)
    {
        const ByteRange range = ByteRange::parse(c.header, c.total);
        EXPECT_EQ(range.kind, c.kind) << c.header;
        // The 0 and -1 of the other rows are fillers and are not compared.
        if (c.kind == ByteRange::Satisfiable)
        {
            EXPECT_EQ(range.first, c.first) << c.header;
            EXPECT_EQ(range.last, c.last) << c.header;
        }
    }
}

TEST(ByteRangeTest, ContentRangeNamesTheRangeOrTheLength)
{
    EXPECT_EQ(ByteRange::parse("bytes=2-4", 10).contentRange(10), "bytes 2-4/10");
    EXPECT_EQ(ByteRange::parse("bytes=20-", 10).contentRange(10), "bytes */10");
}

} // namespace
} // namespace corvane::server
