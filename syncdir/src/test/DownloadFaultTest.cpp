/*
 * Runs whole syncs against a local server and checks what is left on disk when answers, local
 * files or reads go wrong. A Site derives the manifest and the stream from the same entries,
 * start() serves them, and an override can answer a request first or change the local folder while
 * the client waits. syncOnce() then takes a new client through connect, check and sync, and the
 * tests compare the result, the files and the recorded ranges. Data arrives either as ranges of
 * one stream file or as one request per file, so several tests run both ways. They share the
 * partial file's name, which is the target's name plus the MD5 of the expected content.
 */
#include "syncdir/src/syncdir_http.h"
#include "syncdir/src/test/SyncTestSupport.h"
#include "zu/ConfinedOpen.h"
#include "zu/testing/FailingReads.h"
#include "zu/testing/FifoWatchdog.h"
#include "zu/testing/LogCapture.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace syncdir
{
namespace
{

using namespace syncdir::test;
namespace fs = std::filesystem;
using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

// compressed affects the stream and the manifest's zsize; a request for the single file is
// answered with the plain content.
struct PublishedEntry
{
    std::string path;
    std::string content;
    bool compressed = false;
    // Compresses anew on each call, so a caller that needs both the bytes and their length should
    // keep the result.
    std::string stored() const { return compressed ? gzip(content) : content; }
};

// A manifest and stream file over entries, as a fixture server would publish them.
struct Site
{
    // The parameter hides the member and has been moved from, so the body reads this->entries.
    explicit Site(std::vector<PublishedEntry> entries, bool withStream) : entries(std::move(entries))
    {
        std::string list;
        for (const PublishedEntry& entry : this->entries)
        {
            const std::string stored = entry.stored();
            // size and md5 describe the plain content, while zsize is the length of the bytes in
            // the stream. Paths go in unescaped and must need no JSON escapes.
            list += std::string(list.empty() ? "" : ",") + "{\"path\":\"" + entry.path +
                    "\",\"size\":" + std::to_string(entry.content.size()) + ",\"md5\":\"" +
                    md5Hex(entry.content) + "\"" +
                    (entry.compressed ? ",\"zsize\":" + std::to_string(stored.size()) : "") + "}";
            // Entries follow each other in manifest order with no gap, so an entry's offset is the
            // sum of the stored lengths before it.
            stream += stored;
        }
        manifest = std::string("{\"version\":4,") + (withStream ? "\"stream\":\"stream.bin\"," : "") +
                   "\"files\":{\"required\":[" + list + "]}}";
    }

    // Compares the raw request target without decoding, so paths must need no percent-encoding.
    // The pointer leads into entries and lasts as long as they do; null makes the server answer
    // 404.
    const PublishedEntry* find(const std::string& target) const
    {
        for (const PublishedEntry& entry : entries)
            if (target == "/sync/content/" + entry.path)
                return &entry;
        return nullptr;
    }

    std::vector<PublishedEntry> entries;
    // Tests may overwrite manifest or stream after construction to make them disagree with the
    // entries.
    std::string manifest;
    std::string stream;
};

class DownloadFaultTest : public ::testing::Test
{
protected:
    using Override = std::function<bool(HTTPServerRequest&, HTTPServerResponse&)>;

    // Serves the site; override answers first when it returns true.
    void start(const Site& published, Override override = nullptr)
    {
        // The site is copied, so changes to published must be made before start().
        site = std::make_unique<Site>(published);
        server = std::make_unique<CannedServer>(
            [this, override](HTTPServerRequest& request, HTTPServerResponse& response)
            {
                // An override that returns false must not have sent anything, because the normal
                // answer follows; it may still act on the local folder first.
                if (override && override(request, response))
                    return;
                const std::string target = request.getURI();
                if (target == "/sync/manifest.json")
                    CannedServer::serveBytes(request, response, site->manifest);
                else if (target == "/sync/stream.bin")
                    CannedServer::serveBytes(request, response, site->stream);
                else if (const PublishedEntry* entry = site->find(target))
                    CannedServer::serveBytes(request, response, entry->content);
                else
                {
                    response.setStatusAndReason(HTTPResponse::HTTP_NOT_FOUND);
                    response.send();
                }
            });
    }

    SyncResult syncOnce(bool withCheck = true)
    {
        // Each call builds a new client, so a repeated sync inherits nothing but the files in
        // local. The client stays in dir for a later look at its progress.
        dir = createSyncDir(server->url("/sync/manifest.json"), folderUrl(local));
        const SyncStatus connected = dir->connect();
        // A failed connect is recorded but does not end the call, so the sync result is still
        // returned to the test.
        EXPECT_EQ(connected.code, 0) << connected.message;
        if (withCheck)
            dir->check();
        return dir->sync();
    }

    // Keeps the order in which the server recorded the requests.
    std::vector<std::string> streamRanges() const
    {
        std::vector<std::string> ranges;
        for (const auto& request : server->requests())
            if (request.target == "/sync/stream.bin")
                ranges.push_back(request.range);
        return ranges;
    }

    // operator+= appends to the file name, where operator/ would open a folder level: a.bin
    // becomes a.bin, a dot and the 32 hex digits. The MD5 is that of the wanted content, not of
    // what the partial file holds.
    static fs::path partialOf(const fs::path& path, const std::string& content)
    {
        fs::path partial = path;
        partial += "." + md5Hex(content);
        return partial;
    }

    // The folder itself is not created here; tests make it when they write into it. Its parent is
    // the scratch folder, where several tests place files that must stay untouched.
    fs::path local = scratchFolder() / "local";
    std::unique_ptr<Site> site;
    std::unique_ptr<CannedServer> server;
    std::unique_ptr<SyncDir> dir;
};

TEST_F(DownloadFaultTest, NeededRunsAreFetchedAsRangesAcrossGzipMembers)
{
    const Site published({{"a.txt", std::string(3000, 'a'), true},
                          {"b.bin", noise(5000, 1)},
                          {"c.bin", noise(700, 2)},
                          {"d.txt", std::string(4000, 'd') + "end", true},
                          {"e.bin", noise(300, 3)}},
                         true);
    start(published);
    // c.bin is already current, which splits the needed entries into two runs: a.txt with b.bin,
    // and d.txt with e.bin.
    writeFile(local / "c.bin", published.entries[2].content);

    const SyncResult result = syncOnce();
    ASSERT_EQ(result.code, 0) << result.message;
    for (const PublishedEntry& entry : published.entries)
        EXPECT_EQ(readFile(local / entry.path), entry.content) << entry.path;

    // Offsets in the stream count stored bytes, so a.txt enters with its gzip length and not with
    // 3000.
    const std::int64_t a = static_cast<std::int64_t>(published.entries[0].stored().size());
    const std::int64_t b = 5000;
    const std::int64_t c = 700;
    const std::int64_t total = static_cast<std::int64_t>(published.stream.size());
    // Neighbouring entries share one request, and range ends are inclusive. If a.txt took 40
    // bytes, the first range would be 0 to 5039 and the second would start at 5740, after the 700
    // bytes of c.bin.
    EXPECT_EQ(streamRanges(), (std::vector<std::string>{"bytes=0-" + std::to_string(a + b - 1),
                                                        "bytes=" + std::to_string(a + b + c) + "-" +
                                                            std::to_string(total - 1)}));
}

TEST_F(DownloadFaultTest, WholeStreamAnswerToALaterRangeIsRefused)
{
    const Site published({{"a.bin", "AAAAAAAAAA"}, {"b.bin", "BBBB"}}, true);
    start(published,
          [&published](HTTPServerRequest& request, HTTPServerResponse& response)
          {
              if (request.getURI() != "/sync/stream.bin")
                  return false;
              response.setContentLength64(static_cast<Poco::Int64>(published.stream.size()));
              response.send() << published.stream; // 200, Range ignored
              return true;
          });
    // With a.bin current, the client needs bytes 10 to 13. The full answer starts at byte 0, so
    // taking it for the range would put AAAA into b.bin.
    writeFile(local / "a.bin", "AAAAAAAAAA");
    writeFile(local / "b.bin", "old");

    const SyncResult result = syncOnce();
    EXPECT_EQ(result.code, -1);
    EXPECT_NE(result.message.find("did not answer the range"), std::string::npos) << result.message;
    EXPECT_EQ(readFile(local / "b.bin"), "old");
    // Nothing of the refused answer may stay behind for a later resume.
    EXPECT_FALSE(fs::exists(partialOf(local / "b.bin", "BBBB")));
}

TEST_F(DownloadFaultTest, StreamChecksumErrorKeepsTheLocalCopy)
{
    Site published({{"a.bin", "new content"}}, true);
    // Same length as the real content, 11 bytes, so the length cannot give the change away and the
    // checksum has to.
    published.stream = "NEW CONTENT";
    start(published);
    writeFile(local / "a.bin", "old content");

    const SyncResult result = syncOnce();
    EXPECT_EQ(result.code, -1);
    // In stream mode the message names the target file and both checksums; the per-file tests
    // expect the partial file's name instead.
    EXPECT_EQ(result.message, "checksum error: " + (local / "a.bin").string() +
                                  " md5: " + md5Hex("NEW CONTENT") + " expected: " + md5Hex("new content"));
    EXPECT_EQ(readFile(local / "a.bin"), "old content");
    EXPECT_FALSE(fs::exists(partialOf(local / "a.bin", "new content")));
}

TEST_F(DownloadFaultTest, EmptyFilesAreCreatedWithoutARequest)
{
    const Site published({{"x/empty1", ""}, {"x/empty2", ""}}, true);
    start(published);

    const SyncResult result = syncOnce();
    ASSERT_EQ(result.code, 0) << result.message;
    EXPECT_TRUE(fs::is_regular_file(local / "x" / "empty1"));
    EXPECT_EQ(fs::file_size(local / "x" / "empty2"), 0u);
    // The run of needed bytes has length zero, which a byte range cannot express, so the files
    // have to be made without asking the server.
    EXPECT_TRUE(streamRanges().empty());
}

TEST_F(DownloadFaultTest, PerFileBodyStopsOneBytePastTheDeclaredSize)
{
    const Site published({{"a.bin", "0123456789"}}, false);
    // A small gzip body that inflates to far more than the declared size.
    const std::string bomb = gzip(std::string(8 * 1024 * 1024, '0'));
    start(published,
          [&bomb](HTTPServerRequest& request, HTTPServerResponse& response)
          {
              if (request.getURI() != "/sync/content/a.bin")
                  return false;
              response.set("Content-Encoding", "gzip");
              response.setContentLength64(static_cast<Poco::Int64>(bomb.size()));
              response.send() << bomb;
              return true;
          });
    // An existing copy lets the test show that the failed download leaves it alone.
    writeFile(local / "a.bin", "old");

    const SyncResult result = syncOnce();
    EXPECT_EQ(result.code, -1);
    const fs::path partial = partialOf(local / "a.bin", "0123456789");
    EXPECT_EQ(result.message, "download: checksum error: " + partial.string());
    // The declared size is 10. One byte more is enough to show that the body is too long, so
    // writing ends at 11 and not at 8 MiB.
    EXPECT_EQ(dir->progress().totalWritten, 11);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(readFile(local / "a.bin"), "old");
}

TEST_F(DownloadFaultTest, PerFileRefusedResumeDropsOnlyThePartialFile)
{
    const Site published({{"a.bin", "0123456789"}}, false);
    start(published);
    writeFile(local / "a.bin", "old");
    const fs::path partial = partialOf(local / "a.bin", "0123456789");
    // The resume would start at byte 10 of a 10-byte file, a range the server cannot satisfy. The
    // length alone does not prove the partial file complete, since its content differs.
    writeFile(partial, "9876543210"); // as long as the file, another file: 416

    const SyncResult result = syncOnce();
    EXPECT_EQ(result.code, -1);
    EXPECT_EQ(result.message, "cannot resume for partial file: " + partial.string());
    // Once the partial file is gone, the next sync can start from the beginning.
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(readFile(local / "a.bin"), "old");
}

TEST_F(DownloadFaultTest, PerFileCompletePartialIsMovedIntoPlaceOn416)
{
    const Site published({{"a.bin", "0123456789"}}, false);
    start(published);
    const fs::path partial = partialOf(local / "a.bin", "0123456789");
    // Same length as in the refused case above, but here the bytes match the MD5 in the name, so
    // the 416 means that nothing is left to fetch.
    writeFile(partial, "0123456789");

    const SyncResult result = syncOnce();
    ASSERT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(readFile(local / "a.bin"), "0123456789");
    EXPECT_FALSE(fs::exists(partial));
    // The resume offset is the partial file's length, and the range has an open end.
    EXPECT_EQ(server->requests().back().range, "bytes=10-");
}

TEST_F(DownloadFaultTest, PerFileErrorStatusStopsTheSync)
{
    const Site published({{"a.bin", "aaa"}, {"b.bin", "bbb"}}, false);
    start(published,
          [](HTTPServerRequest& request, HTTPServerResponse& response)
          {
              if (request.getURI() != "/sync/content/a.bin")
                  return false;
              response.setStatusAndReason(HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
              response.send();
              return true;
          });
    // On no list, so it shows whether the clean-up of unlisted files ran.
    writeFile(local / "unlisted", "x");

    const SyncResult result = syncOnce();
    EXPECT_EQ(result.code, -1);
    EXPECT_EQ(result.message, "network error: Internal Server Error");
    // b.bin comes after a.bin in the manifest and would have been served, so its absence shows
    // that the sync stopped at the error.
    EXPECT_FALSE(fs::exists(local / "b.bin"));
    EXPECT_TRUE(fs::exists(local / "unlisted")); // nothing removed after a failure
}

TEST_F(DownloadFaultTest, SyncWithoutASuccessfulConnectTouchesNothing)
{
    Site published({{"a.bin", "aaa"}}, false);
    // Set before start(), which copies the site.
    published.manifest = "not a manifest";
    start(published);
    writeFile(local / "keep.bin", "keep");

    dir = createSyncDir(server->url("/sync/manifest.json"), folderUrl(local));
    ASSERT_EQ(dir->connect().code, -1);
    // The failed connect leaves no list to work from. Taking that for an empty list would make
    // keep.bin look unlisted and open to removal.
    const SyncResult result = dir->sync();
    EXPECT_EQ(result.code, -1);
    EXPECT_EQ(readFile(local / "keep.bin"), "keep");
}

TEST_F(DownloadFaultTest, EntryWithoutMd5IsNeverUpToDate)
{
    Site published({{"a.bin", "aaa"}}, false);
    // The same entry as the generated one, but without md5. The local file has the right bytes,
    // yet nothing in the manifest can confirm them.
    published.manifest = "{\"version\":4,\"files\":{\"required\":[{\"path\":\"a.bin\",\"size\":3}]}}";
    start(published);
    writeFile(local / "a.bin", "aaa");

    dir = createSyncDir(server->url("/sync/manifest.json"), folderUrl(local));
    ASSERT_EQ(dir->connect().code, 0);
    // One file is still to fetch, although the local copy equals the published one.
    EXPECT_EQ(dir->check().fileCount, 1);
    const SyncResult result = dir->sync();
    EXPECT_EQ(result.code, -1);
    // The downloaded bytes have no checksum to match, so the sync fails and leaves the local copy
    // as it was.
    EXPECT_NE(result.message.find("download: checksum error"), std::string::npos) << result.message;
    EXPECT_EQ(readFile(local / "a.bin"), "aaa");
}

// The sync client and the files of its folder as a local attacker or a damaged disk leaves them.
using UserFilesSync = DownloadFaultTest;

TEST_F(UserFilesSync, LinkSwappedInAfterTheCheckIsNeverWrittenThrough)
{
    // Taken before the loop, because local is reassigned in each round and its parent changes with
    // it.
    const fs::path root = local.parent_path();
    for (const bool withStream : {false, true})
    {
        SCOPED_TRACE(withStream ? "stream" : "per file");
        local = root / (withStream ? "stream" : "per-file") / "local";
        const fs::path outside = root / (withStream ? "stream" : "per-file") / "outside";
        fs::create_directories(outside);
        // Makes data a real folder that the client sees first and that the handler can then
        // rename.
        writeFile(local / "data" / "old.bin", "old");
        const Site published({{"data/a.bin", "0123456789"}}, withStream);
        // The folder turns into a link out of the synchronised folder once the client asks for
        // the file, after it checked what is there.
        start(published,
              [this, &outside](HTTPServerRequest& request, HTTPServerResponse&)
              {
                  if (request.getURI() == "/sync/content/data/a.bin" ||
                      request.getURI() == "/sync/stream.bin")
                  {
                      // The handler runs between the client's request and the answer, so the swap
                      // is complete before the first content byte arrives.
                      fs::rename(local / "data", local / "data-before");
                      fs::create_directory_symlink(outside, local / "data");
                  }
                  return false;
              });

        const SyncResult result = syncOnce();
        // The swap must not fail the sync either; it ends normally while the folder behind the
        // link stays empty.
        EXPECT_EQ(result.code, 0) << result.message;
        EXPECT_TRUE(fs::is_empty(outside)) << "written through the link";
    }
}

TEST_F(UserFilesSync, FifoAtThePartialFileDoesNotHangTheSync)
{
    const fs::path root = local.parent_path();
    for (const bool withStream : {false, true})
    {
        SCOPED_TRACE(withStream ? "stream" : "per file");
        local = root / (withStream ? "stream" : "per-file");
        const Site published({{"a.bin", "0123456789"}}, withStream);
        start(published);
        const fs::path partial = partialOf(local / "a.bin", "0123456789");
        fs::create_directories(local);
        // Opening a FIFO for writing blocks until a reader appears, and opening it for reading
        // blocks until a writer does, so a plain open at this name could wait for ever.
        ASSERT_EQ(mkfifo(partial.c_str(), 0600), 0);

        SyncResult result;
        // The watchdog is given the FIFO's path and a limit of two minutes. The assertion ends the
        // test before result is read if the sync did not come back in time.
        ASSERT_TRUE(
            zutest::endsWithoutHanging([&] { result = syncOnce(); }, {partial}, std::chrono::minutes(2)))
            << "the sync hung on a FIFO";
        EXPECT_EQ(result.code, 0) << result.message;
        EXPECT_EQ(readFile(local / "a.bin"), "0123456789");
        // symlink_status looks at the name itself without following it, so even a dangling link
        // left there would count.
        EXPECT_FALSE(fs::exists(fs::symlink_status(partial)));
    }
}

TEST_F(UserFilesSync, ChecksumNeverReadsThroughALinkLeadingOut)
{
    const fs::path outside = local.parent_path() / "outside";
    // Same content as the published file, so a checksum taken through the link would match and
    // report nothing to fetch.
    writeFile(outside / "a.bin", "0123456789");
    fs::create_directories(local);
    fs::create_directory_symlink(outside, local / "data");
    const Site published({{"data/a.bin", "0123456789"}}, false);
    start(published);

    dir = createSyncDir(server->url("/sync/manifest.json"), folderUrl(local));
    ASSERT_EQ(dir->connect().code, 0);
    // The file outside, though it matches, is no file of the folder.
    EXPECT_EQ(dir->check().fileCount, 1);
    const SyncResult result = dir->sync();
    ASSERT_EQ(result.code, 0) << result.message;
    // The link has to give way to a real folder; otherwise the download would land in the folder
    // outside.
    EXPECT_FALSE(fs::is_symlink(local / "data"));
    EXPECT_EQ(readFile(local / "data" / "a.bin"), "0123456789");
    // Compares the whole outside folder, so an added, changed or removed file there would show.
    EXPECT_EQ(readTree(outside), (std::map<std::string, std::string>{{"a.bin", "0123456789"}}));
}

// The sync's own files go through the file layer: the partial file is never written through a name
// that may be another's, its checksum reads no further than the item, and a failed read says so.
using FileLayerSync = DownloadFaultTest;

// Keeps a second name of a file outside planted at a name of the synchronised folder, from start()
// until it goes: a hard link made beside, then renamed over the name.
class SecondNamePlanter
{
public:
    SecondNamePlanter(const fs::path& outside, const fs::path& at) : outside(outside), at(at)
    {
        // Beside the target and so in the same folder: a hard link and an atomic rename both need
        // a single file system.
        beside = at;
        beside += ".planted";
    }
    // Joins the worker, since destroying a thread that is still joinable ends the program.
    ~SecondNamePlanter() { stop(); }

    // Once; never after stop().
    void start()
    {
        // Requests in later rounds call this again; the flag lets one thread start and turns the
        // other calls into no-ops.
        std::call_once(started, [this] { worker = std::thread([this] { plant(); }); });
    }
    void stop()
    {
        // Set before the join, or the worker would never leave its loop.
        stopping = true;
        // Spends the flag with an empty function. It waits for a start() still in progress, so
        // worker can be read afterwards, and it turns a later start() into a no-op. A second
        // stop(), as from the destructor, finds nothing to join.
        std::call_once(started, [] {});
        if (worker.joinable())
            worker.join();
        ::unlink(beside.c_str());
    }
    int plantings() const { return planted; }

private:
    void plant()
    {
        while (!stopping)
        {
            // rename replaces whatever stands at the name in one step, so the client sees either
            // the old file or the link and no gap. If at already names the outside file, rename
            // succeeds without doing anything, and that counts as well.
            if (::link(outside.c_str(), beside.c_str()) == 0 && ::rename(beside.c_str(), at.c_str()) == 0)
                ++planted;
            // Renamed onto another name of the same file, it stays.
            ::unlink(beside.c_str());
        }
    }

    fs::path outside;
    fs::path at;
    fs::path beside;
    std::once_flag started;
    std::thread worker;
    // Shared between the test's thread and the worker without a lock, hence atomic, like the count
    // below.
    std::atomic<bool> stopping{false};
    std::atomic<int> planted{0};
};

// A hard link to a file outside stands at the partial file's name before the sync starts, or is
// planted there again and again from the moment the client asks for the file: the file outside
// is never emptied nor written, however the race falls, and once the planting stops the sync
// completes.
TEST_F(FileLayerSync, APartialFileIsNeverEmptiedThroughASecondName)
{
    const fs::path root = local.parent_path();
    const std::string outsideContent = "the user's own file, outside the synchronised folder\n";
    const std::string content = noise(64 * 1024, 4);
    for (const bool withStream : {false, true})
        for (const bool during : {false, true})
        {
            SCOPED_TRACE(std::string(withStream ? "stream" : "per file") +
                         (during ? ", during" : ", before"));
            // Each of the four combinations gets its own folder, so no file or link of one is met
            // by the next.
            const fs::path place =
                root / (withStream ? "stream" : "per-file") / (during ? "during" : "before");
            local = place / "local";
            const fs::path outside = place / "outside.txt";
            writeFile(outside, outsideContent);
            fs::create_directories(local);
            const fs::path partial = partialOf(local / "a.bin", content);
            // Declared before the handler that captures it. In the before case it is never
            // started, and stop() then has no thread to join.
            SecondNamePlanter planter(outside, partial);
            if (!during)
                fs::create_hard_link(outside, partial);
            start(Site({{"a.bin", content}}, withStream),
                  [&](HTTPServerRequest& request, HTTPServerResponse&)
                  {
                      // The first request for the content starts the planting, which goes on
                      // through the remaining rounds.
                      if (during && (request.getURI() == "/sync/content/a.bin" ||
                                     request.getURI() == "/sync/stream.bin"))
                          planter.start();
                      return false;
                  });

            // Each round gives the race another chance.
            const int rounds = during ? 20 : 1;
            for (int round = 0; round < rounds; ++round)
            {
                // Without this, a finished round would leave the item up to date and the next one
                // would request nothing.
                fs::remove(local / "a.bin");
                const SyncResult result = syncOnce();
                // While links are being planted a sync may fail, so its code is checked only
                // without the race; the outside file must hold in both cases.
                if (!during)
                {
                    EXPECT_EQ(result.code, 0) << result.message;
                }
                ASSERT_EQ(readFile(outside), outsideContent) << "round " << round << ": " << result.message;
            }
            if (during)
            {
                // Without a single planting the rounds would have passed with no race at all.
                EXPECT_GT(planter.plantings(), 0);
            }
            // Must come before the removals, or the worker could put the link back. The handler
            // still calls start() during the last sync, which no longer has an effect.
            planter.stop();
            // Drops this name only; the outside file lives on under its own.
            fs::remove(partial);
            fs::remove(local / "a.bin");
            const SyncResult result = syncOnce();
            EXPECT_EQ(result.code, 0) << result.message;
            EXPECT_EQ(readFile(local / "a.bin"), content);
            EXPECT_EQ(readFile(outside), outsideContent);
        }
}

// A partial file longer than the item cannot be the start of it: its checksum stops at the item's
// size, where the file is refused unread, and the file is fetched again whole, in one answer. Taken
// as kept bytes, its head would be renamed into place with its tail.
TEST_F(FileLayerSync, APartialFileLargerThanTheItemIsNotHashedPastItsSize)
{
    const std::string content = "0123456789";
    // The first begins with the item's 10 bytes and goes on to 18, so its head alone looks right;
    // the second differs from the start.
    const std::string longer[] = {content + "and more", "another file, longer than it"};
    for (const std::string& kept : longer)
    {
        SCOPED_TRACE(kept);
        // Otherwise the second case would find the item current from the first and skip the
        // download.
        fs::remove(local / "a.bin");
        start(Site({{"a.bin", content}}, false));
        const fs::path partial = partialOf(local / "a.bin", content);
        writeFile(partial, kept);

        const SyncResult result = syncOnce();
        ASSERT_EQ(result.code, 0) << result.message;
        EXPECT_EQ(readFile(local / "a.bin"), content);
        EXPECT_FALSE(fs::exists(partial));
        std::vector<std::string> ranges;
        for (const auto& request : server->requests())
            if (request.target == "/sync/content/a.bin")
                ranges.push_back(request.range);
        // An empty string stands for a request without a range. Resuming the first case would have
        // asked from byte 18.
        EXPECT_EQ(ranges, std::vector<std::string>{""}) << "one request, from the start";
    }
}

// The system fails the read of the partial file's bytes midway: the file is dropped, said in one
// line naming it and why, and the item is fetched again from its start, so the sync goes on; kept,
// the file would fail this sync and every later one until removed by hand.
TEST_F(FileLayerSync, AReadErrorWhileHashingDropsThePartialFile)
{
    const std::string content = "0123456789";
    start(Site({{"a.bin", content}}, false));
    writeFile(local / "a.bin", "old");
    const fs::path partial = partialOf(local / "a.bin", content);
    // The correct first half of the item. If it could be read, it would be a valid start for a
    // resume, so the read error is what rules it out.
    writeFile(partial, "01234");
    // Set up once the file exists; where the failure cannot be arranged, the test is skipped with
    // the reason.
    const zutest::FailingReads failing(partial);
    if (!failing.active())
        GTEST_SKIP() << failing.why();
    // Captures from before the sync, so that the count below covers the lines it writes.
    const LogCapture log;

    const SyncResult result = syncOnce();
    ASSERT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(readFile(local / "a.bin"), content);
    EXPECT_FALSE(fs::exists(partial));
    // The exact count guards against the same failure being logged twice.
    EXPECT_EQ(log.countContaining(partial.string()), 1u);
    EXPECT_TRUE(log.containsPart("Cannot read " + partial.string() +
                                 ": Operation not permitted; the download starts again"));
    std::vector<std::string> ranges;
    for (const auto& request : server->requests())
        if (request.target == "/sync/content/a.bin")
            ranges.push_back(request.range);
    // Keeping the five bytes would have shown as a range starting at 5.
    EXPECT_EQ(ranges, std::vector<std::string>{""}) << "one request, from the start";
}

} // namespace
} // namespace syncdir
