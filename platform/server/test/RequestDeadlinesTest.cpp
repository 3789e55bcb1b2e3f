#include "platform/server/RequestDeadlines.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace corvane::server
{
namespace
{

TEST(RequestDeadlinesTest, TheHeaviestAddressGivesWayToANewcomer)
{
    using Reader = RequestDeadlines::Reader;
    const auto at = RequestDeadlines::Clock::time_point{};
    const auto later = at + std::chrono::seconds(1);
    const std::vector<Reader> spread = {{"a", later}, {"a", at}, {"a", later}, {"b", at}, {"b", later}};
    const struct
    {
        std::vector<Reader> readers;
        const char* newcomer;
        std::optional<std::size_t> cut;
    } cases[] = {
        {spread, "new", 1},                                     // the oldest of the address holding most
        {spread, "b", std::nullopt},                            // one less than the most: refused
        {spread, "a", std::nullopt},                            // the most itself
        {{{"a", at}, {"a", at}, {"a", at}, {"b", at}}, "b", 0}, // two less: a place is taken over
        {{{"a", later}, {"b", at}}, "new", 1},                  // a tie: the oldest of the addresses
        {{{"a", at}, {"b", later}}, "new", 0},                  // whichever sorts first
        {{{"a", at}}, "new", 0},                                // an address with none always gets one
        {{}, "new", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequestDeadlines::readerToCut(c.readers, c.newcomer), c.cut)
            << c.newcomer << " among " << c.readers.size();
}

} // namespace
} // namespace corvane::server
