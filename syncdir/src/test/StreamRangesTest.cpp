/*
 * Pins how the list of manifest items is turned into byte ranges of the one stream file that holds
 * them back to back. Each item moves the stream offset on, needed or not, and neighbouring needed
 * items merge into one range.
 */
#include "syncdir/src/syncdir_http.h"

#include <gtest/gtest.h>

namespace syncdir
{
namespace
{

SyncItem makeItem(std::int64_t size, std::int64_t zsize, bool upToDate)
{
    SyncItem item;
    item.size = size;
    item.zsize = zsize;
    // With zsize 0 or -1 the item lies uncompressed in the stream and takes size bytes there;
    // otherwise it takes zsize.
    item.compressed = zsize >= 1;
    item.upToDate = upToDate;
    return item;
}

TEST(StreamRangesTest, NeededRunsBecomeRangesAtTheirStreamOffsets)
{
    // Files 1 and 3 needed, 2 up to date: the second range starts after 1 and 2.
    const std::vector<SyncItem> items = {makeItem(100, 40, false), makeItem(70, -1, true),
                                         makeItem(30, -1, false)};
    // The offsets run 0, 40, 110, 140: 40 compressed bytes, 70 skipped, 30 needed. The end is
    // exclusive.
    const auto ranges = SyncDirHttp::buildStreamRanges(items);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].start, 0);
    EXPECT_EQ(ranges[0].end, 40);
    EXPECT_EQ(ranges[1].start, 110);
    EXPECT_EQ(ranges[1].end, 140);
    ASSERT_EQ(ranges[1].items.size(), 1u);
    // Ranges point into the caller's vector, so it must outlive them unchanged.
    EXPECT_EQ(ranges[1].items[0], &items[2]);
}

TEST(StreamRangesTest, ConsecutiveNeededItemsShareOneRange)
{
    const std::vector<SyncItem> items = {makeItem(5, -1, true), makeItem(10, 0, false),
                                         makeItem(20, 8, false), makeItem(1, -1, false)};
    const auto ranges = SyncDirHttp::buildStreamRanges(items);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].start, 5);
    // The item with zsize 0 adds its size of 10, the compressed one 8 rather than 20.
    EXPECT_EQ(ranges[0].end, 5 + 10 + 8 + 1);
    EXPECT_EQ(ranges[0].items.size(), 3u);
}

TEST(StreamRangesTest, RunOfEmptyFilesGivesAnEmptyRange)
{
    const std::vector<SyncItem> items = {makeItem(3, -1, true), makeItem(0, -1, false),
                                         makeItem(0, -1, false)};
    const auto ranges = SyncDirHttp::buildStreamRanges(items);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].start, 3);
    EXPECT_EQ(ranges[0].end, 3);
    // Empty files need no bytes but must still be listed, or they would not be created.
    EXPECT_EQ(ranges[0].items.size(), 2u);
}

TEST(StreamRangesTest, NothingNeededGivesNoRange)
{
    EXPECT_TRUE(SyncDirHttp::buildStreamRanges({makeItem(3, -1, true)}).empty());
    EXPECT_TRUE(SyncDirHttp::buildStreamRanges({}).empty());
}

} // namespace
} // namespace syncdir
