/*
 * Runs the client against a real server process and compares the local folder with the bundle file
 * by file. Each test prepares the bundle, calls startServer, then takes new clients through
 * connect, check and sync, in that order. Tests that change the bundle start the server again
 * before they connect. Unless instantiated otherwise, a test runs once with the stream file and
 * once with per-file downloads, and must end with the same tree in both.
 */
#include "platform/server/testing/ServerProcess.h"
#include "syncdir/src/syncdir_http.h"
#include "syncdir/src/test/SyncTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

namespace syncdir
{
namespace
{

using namespace syncdir::test;
namespace fs = std::filesystem;

// Whole synchronisations against corvane_server over a bundle made here;
// the parameter selects per-file publishing instead of the stream file.
class SyncServerTest : public ::testing::TestWithParam<bool>
{
protected:
    bool perFile() const { return GetParam(); }

    // Makes the seven files that the fresh sync counts. Among them are an empty file, a name with
    // characters that need escaping in a URL, a large repetitive text that compresses well, and
    // noise that does not.
    void SetUp() override
    {
        writeFile(bundle / "config" / "settings.json", "{\"a\": 1, \"b\": [1, 2, 3]}\n");
        std::string dictionary;
        for (int i = 0; i < 3000; ++i)
            dictionary +=
                "<string name=\"Key" + std::to_string(i) + "\">Text " + std::to_string(i) + "</string>\n";
        writeFile(bundle / "localization" / "en.xml", dictionary);
        writeFile(bundle / "data" / "bench" / "src_cl" / "copy.cl", "__kernel void copy() {}\n");
        writeFile(bundle / "data" / "bench" / "media" / "picture.png", noise(20000, 7));
        writeFile(bundle / "data" / "empty.txt", "");
        writeFile(bundle / "data" / "with space & more.txt", "odd name\n");
        writeFile(bundle / "compare" / "devices.db", noise(30000, 8));
    }

    void TearDown() override
    {
        // Stays null when a test ends before startServer.
        if (server)
        {
            EXPECT_TRUE(server->stop()) << "corvane_server did not end cleanly on SIGTERM";
        }
    }

    void startServer()
    {
        // Stopped by hand first: the assignment below builds the new object before it destroys the
        // old one, and both use the same work folder.
        if (server)
            server->stop();
        std::vector<std::string> arguments = {"--bundle=" + bundle.string(),
                                              "--work-dir=" + (root / "work").string()};
        if (perFile())
            arguments.push_back("--per-file");
        server = std::make_unique<corvane::testing::ServerProcess>(root.string(), arguments);
    }

    // Returns a new client that has fetched the manifest but not yet compared it with the local
    // files. The checks are EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    std::unique_ptr<SyncDir> connected()
    {
        auto dir = createSyncDir(server->httpUrl("/sync/manifest.json"), folderUrl(local));
        EXPECT_TRUE(dir);
        const SyncStatus status = dir->connect();
        EXPECT_EQ(status.code, 0) << status.message;
        return dir;
    }

    SyncResult syncAll()
    {
        auto dir = connected();
        dir->check();
        return dir->sync();
    }

    // Syncs on a thread and cancels once part of file `name` is written.
    SyncResult syncCancelledDuring(SyncDir& dir, const std::string& name)
    {
        SyncResult result;
        std::atomic<bool> done{false};
        std::thread worker(
            [&]
            {
                result = dir.sync();
                done = true;
            });
        // Also ends when the sync finishes before the cancel; the result then carries no cancel
        // code, and the caller's assertion reports it.
        while (!done)
        {
            // One copy serves both conditions, so the byte count and the path belong to the same
            // moment. The count must be above 0, since a file that has only been begun has nothing
            // written yet.
            const SyncProgress progress = dir.progress();
            if (progress.fileWritten > 0 && fs::path(progress.currentPath).filename() == name)
            {
                dir.cancel();
                break;
            }
            std::this_thread::yield();
        }
        // The result is written by the worker without a lock, so it may be read only after the
        // join.
        worker.join();
        return result;
    }

    // The order matters: bundle and local are built from root, and the server, declared last, is
    // destroyed first.
    fs::path root = scratchFolder();
    fs::path bundle = root / "bundle";
    fs::path local = root / "local";
    std::unique_ptr<corvane::testing::ServerProcess> server;
};

TEST_P(SyncServerTest, FreshSyncMirrorsTheBundleAndASecondCheckNeedsNothing)
{
    startServer();
    auto dir = connected();
    const SyncStatus checked = dir->check();
    EXPECT_EQ(checked.fileCount, 7);
    const SyncResult result = dir->sync();
    ASSERT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(readTree(local), readTree(bundle));

    const SyncProgress progress = dir->progress();
    // Bytes written are counted at their full size, bytesNeeded is what the transfer takes. At a
    // share of 1 the estimate must reach bytesNeeded exactly.
    EXPECT_EQ(progress.totalWritten, checked.totalBytes);
    EXPECT_EQ(progress.totalBytes, checked.totalBytes);
    EXPECT_EQ(progress.bytesNeeded, checked.bytesNeeded);
    EXPECT_EQ(progress.fileCount, 7);
    EXPECT_FLOAT_EQ(progress.totalProgress, 1.0f);
    EXPECT_EQ(progress.downloadedEstimate, checked.bytesNeeded);

    // A new client takes nothing over from the first, so finding nothing to do rests on the
    // manifest and the files on disk.
    auto again = connected();
    const SyncStatus second = again->check();
    EXPECT_EQ(second.fileCount, 0);
    EXPECT_EQ(second.bytesNeeded, 0);
    EXPECT_EQ(second.lastUpdate, checked.lastUpdate);
    // A sync with no file needed is a success, not an error.
    EXPECT_EQ(again->sync().code, 0);
    EXPECT_EQ(readTree(local), readTree(bundle));
}

TEST_P(SyncServerTest, ChangedFilesOnTheServerAreDownloadedAgain)
{
    startServer();
    ASSERT_EQ(syncAll().code, 0);
    const std::string firstVersion = connected()->check().lastUpdate;

    writeFile(bundle / "data" / "bench" / "src_cl" / "copy.cl", "__kernel void copy2() {}\n");
    writeFile(bundle / "data" / "new.txt", "new\n");
    fs::remove(bundle / "compare" / "devices.db");
    startServer();

    auto dir = connected();
    const SyncStatus checked = dir->check();
    // The changed and the new file. The one removed from the bundle needs no download, but its
    // local copy must go for the trees to match below.
    EXPECT_EQ(checked.fileCount, 2);
    EXPECT_NE(checked.lastUpdate, firstVersion);
    const SyncResult result = dir->sync();
    ASSERT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(readTree(local), readTree(bundle));
}

TEST_P(SyncServerTest, TamperedLocalFilesAreReplaced)
{
    startServer();
    ASSERT_EQ(syncAll().code, 0);
    // Only the MD5 can tell this one from the listed file. The next two differ in size, one
    // shorter and one longer, so a replacement must also leave no old tail behind.
    writeFile(local / "config" / "settings.json", "{\"a\": 2, \"b\": [1, 2, 3]}\n"); // same size
    writeFile(local / "compare" / "devices.db", "short");
    writeFile(local / "data" / "bench" / "src_cl" / "copy.cl", "__kernel void copy() {}\n// longer\n");

    auto dir = connected();
    EXPECT_EQ(dir->check().fileCount, 3);
    const SyncResult result = dir->sync();
    ASSERT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(readTree(local), readTree(bundle));
}

TEST_P(SyncServerTest, UnlistedFilesAreRemovedFoldersAndLinksKept)
{
    startServer();
    ASSERT_EQ(syncAll().code, 0);
    writeFile(local / "stray.txt", "x");
    writeFile(local / "data" / "deep" / "er" / "stray.bin", "y");
    fs::create_directories(local / "empty-folder");
    writeFile(root / "outside" / "keep.txt", "outside");
    fs::create_symlink(root / "outside" / "keep.txt", local / "file-link");
    fs::create_directory_symlink(root / "outside", local / "data" / "folder-link");

    const SyncResult result = syncAll();
    ASSERT_EQ(result.code, 0) << result.message;
    // readTree skips links and folders, so this proves only that both stray files are gone; what
    // must stay is checked one by one below.
    EXPECT_EQ(readTree(local), readTree(bundle));
    EXPECT_TRUE(fs::is_directory(local / "empty-folder"));
    EXPECT_TRUE(fs::is_directory(local / "data" / "deep" / "er"));
    EXPECT_TRUE(fs::is_symlink(local / "file-link"));
    EXPECT_TRUE(fs::is_symlink(local / "data" / "folder-link"));
    // Removing or writing through either link would have changed this file.
    EXPECT_EQ(readFile(root / "outside" / "keep.txt"), "outside");
}

// Plants links at each kind of place the sync writes to: a parent folder, a target file, a target
// that already has the right content, and a partial file. The outside folder must come through
// unchanged.
TEST_P(SyncServerTest, LinksInTheWayAreReplacedNeverWrittenThrough)
{
    const fs::path outside = root / "outside";
    writeFile(outside / "devices.db", "outside file");
    writeFile(outside / "empty.txt", "");
    writeFile(outside / "partial", "outside partial");
    fs::create_directories(outside / "config");
    fs::create_directories(local / "compare");
    fs::create_directories(local / "localization");
    fs::create_directories(local / "data");
    fs::create_directory_symlink(outside / "config", local / "config");
    fs::create_symlink(outside / "devices.db", local / "compare" / "devices.db");
    // Same content as listed: still a link, so still replaced.
    fs::create_symlink(outside / "empty.txt", local / "data" / "empty.txt");
    // A partial file is named after its target plus "." and the MD5 of the listed content, so the
    // test can foretell the name.
    const std::string partialName = "en.xml." + md5Hex(readFile(bundle / "localization" / "en.xml"));
    fs::create_symlink(outside / "partial", local / "localization" / partialName);

    startServer();
    const SyncResult result = syncAll();
    ASSERT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(readTree(local), readTree(bundle));
    for (const char* path : {"config", "compare/devices.db", "data/empty.txt"})
        EXPECT_FALSE(fs::is_symlink(local / path)) << path;
    // symlink_status looks at the link itself; a plain exists would follow it and miss one that
    // dangles.
    EXPECT_FALSE(fs::exists(fs::symlink_status(local / "localization" / partialName)));
    // The missing config/settings.json matters as well: it would appear here had the folder link
    // been followed.
    EXPECT_EQ(readTree(outside),
              (std::map<std::string, std::string>{
                  {"devices.db", "outside file"}, {"empty.txt", ""}, {"partial", "outside partial"}}));
}

TEST_P(SyncServerTest, CancelKeepsTheOldFilesAndALaterSyncCompletes)
{
    const fs::path big = fs::path("data") / "bench" / "media" / "big.png";
    // 16 MiB keeps the transfer going long enough for the polling thread to cancel within it.
    writeFile(bundle / big, noise(16 * 1024 * 1024, 1));
    startServer();
    ASSERT_EQ(syncAll().code, 0);
    const std::string oldContent = readFile(local / big);

    // Another seed gives the same size with other bytes, so the file is needed because of its MD5
    // alone.
    writeFile(bundle / big, noise(16 * 1024 * 1024, 2));
    startServer();
    writeFile(local / "stray.txt", "x");
    auto dir = connected();
    dir->check();
    const SyncResult cancelled = syncCancelledDuring(*dir, "big.png");
    ASSERT_EQ(cancelled.code, 1) << "the download ended before the cancel: " << cancelled.message;
    EXPECT_EQ(cancelled.message, "user cancelled");
    EXPECT_TRUE(dir->isCancelled());
    // The new content must not touch the target before it is complete.
    EXPECT_EQ(readFile(local / big), oldContent);
    EXPECT_TRUE(fs::exists(local / "stray.txt")); // nothing removed after a cancel

    // += adds to the file name without a separator, where / would make a subfolder.
    fs::path partial = local / big;
    partial += "." + md5Hex(readFile(bundle / big));
    if (perFile())
    {
        // Interrupted per-file downloads leave their partial file for a resume.
        ASSERT_TRUE(fs::exists(partial));
        EXPECT_GT(fs::file_size(partial), 0u);
        EXPECT_LT(fs::file_size(partial), 16u * 1024 * 1024);
    }
    else
    {
        // A stream download leaves nothing to resume, so the later sync starts this file afresh.
        EXPECT_FALSE(fs::exists(partial));
    }

    auto resumed = connected();
    const SyncStatus needed = resumed->check();
    const SyncResult result = resumed->sync();
    ASSERT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(readTree(local), readTree(bundle));
    EXPECT_FALSE(fs::exists(partial));
    // check and sync must count the bytes of a partial file alike, or the total would miss or
    // overshoot its goal.
    EXPECT_EQ(resumed->progress().totalWritten, needed.totalBytes);
}

// Partial files belong to per-file downloads only.
class PerFileSyncServerTest : public SyncServerTest
{
};

TEST_P(PerFileSyncServerTest, PartialFileIsContinuedFromItsEnd)
{
    startServer();
    ASSERT_EQ(syncAll().code, 0);
    const fs::path dictionary = local / "localization" / "en.xml";
    const std::string content = readFile(bundle / "localization" / "en.xml");
    fs::path partial = dictionary;
    partial += "." + md5Hex(content);
    // With the target gone the file is needed again, and the partial file beside it comes into
    // play.
    fs::remove(dictionary);

    // A prefix that is not the file's: only an appended download fails its MD5.
    std::string wrong = content.substr(0, content.size() / 2);
    wrong[10] ^= 1;
    writeFile(partial, wrong);
    SyncResult result = syncAll();
    EXPECT_EQ(result.code, -1);
    EXPECT_EQ(result.message, "download: checksum error: " + partial.string());
    // The bad partial file must be deleted, or each later sync would continue from it and fail
    // again.
    EXPECT_FALSE(fs::exists(partial));

    // The true first half now completes. This alone would not prove a resume, as a full download
    // would pass too; the failure above does.
    writeFile(partial, content.substr(0, content.size() / 2));
    result = syncAll();
    ASSERT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(readFile(dictionary), content);
    EXPECT_FALSE(fs::exists(partial));
}

INSTANTIATE_TEST_SUITE_P(Modes, SyncServerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "PerFile" : "Stream"; });
// The derived fixture runs only its own tests, since TEST_P ties a test to the suite it names.
// Stream mode is left out here.
INSTANTIATE_TEST_SUITE_P(Modes, PerFileSyncServerTest, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return std::string("PerFile"); });

} // namespace
} // namespace syncdir
