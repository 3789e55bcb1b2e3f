/*
 * A route's prefix matches itself and whatever follows it after a slash: "/sync" takes
 * "/sync/manifest.json", but not "/syncx", where the segment goes on, nor "/".
 */
#include "platform/server/RequestRouter.h"

#include <gtest/gtest.h>

namespace corvane::server
{
namespace
{

TEST(RequestRouterTest, PrefixMatchesWholePathSegments)
{
    EXPECT_TRUE(RequestRouter::matches("/sync", "/sync"));
    EXPECT_TRUE(RequestRouter::matches("/sync", "/sync/manifest.json"));
    EXPECT_FALSE(RequestRouter::matches("/sync", "/syncx"));
    EXPECT_FALSE(RequestRouter::matches("/sync", "/client"));
    EXPECT_FALSE(RequestRouter::matches("/sync", "/"));
}

} // namespace
} // namespace corvane::server
