#include "platform/server/testing/DrippingServer.h"
#include "syncdir/src/syncdir_http.h"
#include "syncdir/src/test/SyncTestSupport.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace syncdir
{
namespace
{

using namespace syncdir::test;
using corvane::testing::DrippingServer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounds a wait that only a fault makes long.
constexpr std::chrono::seconds watchdog{120};

// Which part of the exchange the server drips.
enum class Drip
{
    Headers,  // the manifest's answer from its first byte
    Manifest, // the manifest's body
    Stream,   // the stream file's body
    File      // one file's body, per-file mode
};

const std::string content = noise(300, 7);

std::string manifest(bool withStream)
{
    return std::string("{\"version\":4,") + (withStream ? "\"stream\":\"stream.bin\"," : "") +
           "\"files\":{\"required\":[{\"path\":\"a.bin\",\"size\":" + std::to_string(content.size()) +
           ",\"md5\":\"" + md5Hex(content) + "\"}]}}";
}

// Answers every request at once but the part the case drips.
DrippingServer::Plan planFor(Drip drip)
{
    return [drip](const std::string& target) -> DrippingServer::Answer
    {
        const bool manifestAsked = target == "/sync/manifest.json";
        const std::string body = manifestAsked ? manifest(drip != Drip::File) : content;
        const std::string whole = DrippingServer::answer(body, target == "/sync/stream.bin");
        const std::string head = whole.substr(0, whole.size() - body.size());
        if (manifestAsked && drip == Drip::Headers)
            return {"", whole};
        const bool dripsBody = (manifestAsked && drip == Drip::Manifest) ||
                               (target == "/sync/stream.bin" && drip == Drip::Stream) ||
                               (target == "/sync/content/a.bin" && drip == Drip::File);
        return dripsBody ? DrippingServer::Answer{head, body} : DrippingServer::Answer{whole, ""};
    };
}

// Connect, check and sync on a thread of their own, as the program runs them; the last outcome.
std::future<SyncResult> runSync(SyncDirHttp& dir)
{
    return std::async(std::launch::async,
                      [&dir]
                      {
                          const SyncStatus connected = dir.connect();
                          if (connected.code != codeSucceeded)
                              return SyncResult{connected.code, connected.message};
                          dir.check();
                          return dir.sync();
                      });
}

// Waits for the condition up to the watchdog; true when it came.
template <typename Condition> bool waitFor(Condition condition)
{
    const auto deadline = Clock::now() + watchdog;
    while (!condition())
    {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(SlowServerTest, CancelEndsTheTransferWhateverTheServerHoldsBack)
{
    const struct
    {
        Drip drip;
        const char* name;
        // The connect step and the sync step each say it their way.
        const char* said;
    } cases[] = {{Drip::Headers, "headers", "User cancelled"},
                 {Drip::Manifest, "manifest", "User cancelled"},
                 {Drip::Stream, "stream", "user cancelled"},
                 {Drip::File, "file", "user cancelled"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DrippingServer server(planFor(c.drip), 100ms);
        const auto local = scratchFolder() / c.name;
        SyncDirHttp dir;
        ASSERT_TRUE(dir.init(server.url("/sync/manifest.json"), folderUrl(local)));
        // Bounds the silent server reaches only after the watchdog: before, only the cancel can end
        // the transfer.
        dir.setTransferLimits({watchdog + 10s, watchdog + 10s, 1});
        std::future<SyncResult> outcome = runSync(dir);
        ASSERT_TRUE(waitFor([&] { return server.dripping(); }));
        // The answer stops where it is: the transfer waits on a silent server.
        server.hold();
        const int asked = server.requests();

        dir.cancel();
        ASSERT_TRUE(outcome.wait_for(watchdog) == std::future_status::ready) << "the cancel was not heard";
        const SyncResult result = outcome.get();
        EXPECT_EQ(result.code, codeCancelled);
        EXPECT_EQ(result.message, c.said);
        // Nothing more is read: the client leaves the answer and asks for nothing else.
        EXPECT_TRUE(waitFor([&] { return server.walkedAway() == 1; }));
        EXPECT_EQ(server.requests(), asked);
        EXPECT_FALSE(std::filesystem::exists(local / "a.bin"));
    }
}

TEST(SlowServerTest, ServersThatDripOrFallSilentAreDroppedNamingTheServer)
{
    const struct
    {
        const char* name;
        std::chrono::milliseconds interval;
        TransferLimits limits;
        const char* says;
    } cases[] = {
        // Every byte inside the read time-out, but far too few for a window.
        {"a byte every 200 ms", 200ms, {2000ms, 1000ms, 1024}, "too slow"},
        {"silent", 60000ms, {1000ms, 10000ms, 1024}, "no answer from"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (Drip drip : {Drip::Manifest, Drip::File})
        {
            DrippingServer server(planFor(drip), c.interval);
            SyncDirHttp dir;
            ASSERT_TRUE(dir.init(server.url("/sync/manifest.json"), folderUrl(scratchFolder())));
            dir.setTransferLimits(c.limits);
            const auto start = Clock::now();
            std::future<SyncResult> outcome = runSync(dir);
            ASSERT_EQ(outcome.wait_for(20s), std::future_status::ready);
            const SyncResult result = outcome.get();
            EXPECT_EQ(result.code, codeFailed);
            EXPECT_LT(Clock::now() - start, 10s);
            EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
            EXPECT_NE(result.message.find(server.url("").substr(7)), std::string::npos)
                << "names the server: " << result.message;
        }
    }
}

} // namespace
} // namespace syncdir
