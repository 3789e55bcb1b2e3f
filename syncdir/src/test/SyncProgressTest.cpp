/*
 * Pins the arithmetic of the progress counters: beginFile starts a file, advance adds written
 * bytes and recomputes the shares, and reset clears it all for a new run. The totals are set by
 * the caller before the first advance.
 */
#include "syncdir/src/SyncDir.h"

#include <gtest/gtest.h>

namespace syncdir
{
namespace
{

TEST(SyncProgressTest, AdvanceUpdatesFileAndTotalShares)
{
    SyncProgress progress;
    progress.totalBytes = 400;
    progress.bytesNeeded = 100;
    SyncItem item;
    item.localPath = "/x/a";
    item.size = 200;
    progress.beginFile(item);
    progress.advance(50);
    EXPECT_EQ(progress.currentPath, "/x/a");
    EXPECT_EQ(progress.fileWritten, 50);
    EXPECT_FLOAT_EQ(progress.fileProgress, 0.25f);
    // 50 of 400 bytes overall, against 50 of 200 in the file.
    EXPECT_FLOAT_EQ(progress.totalProgress, 0.125f);
    EXPECT_EQ(progress.downloadedEstimate, 12); // 100 x 0.125, truncated
    progress.advance(150);
    EXPECT_FLOAT_EQ(progress.fileProgress, 1.0f);
    EXPECT_EQ(progress.totalWritten, 200);

    progress.beginFile(item);
    // Only the file's counter starts again; the total runs on across files.
    EXPECT_EQ(progress.fileWritten, 0);
    EXPECT_EQ(progress.totalWritten, 200);
}

TEST(SyncProgressTest, ZeroTotalsKeepProgressAtZero)
{
    SyncProgress progress;
    SyncItem empty;
    empty.size = 0;
    progress.beginFile(empty);
    // Both divisors are 0 here, so the shares must stay 0 instead of becoming infinite or NaN.
    progress.advance(10);
    EXPECT_EQ(progress.totalWritten, 10);
    EXPECT_FLOAT_EQ(progress.totalProgress, 0.0f);
    EXPECT_FLOAT_EQ(progress.fileProgress, 0.0f);
    EXPECT_EQ(progress.downloadedEstimate, 0);

    progress.totalBytes = 10;
    // Advancing by 0 still recomputes the shares: 10 written of 10 gives 1.
    progress.advance(0);
    EXPECT_FLOAT_EQ(progress.totalProgress, 1.0f);
    EXPECT_EQ(progress.downloadedEstimate, 0); // bytesNeeded is 0

    progress.reset();
    EXPECT_EQ(progress.totalWritten, 0);
    EXPECT_TRUE(progress.currentPath.empty());
}

} // namespace
} // namespace syncdir
