/*
 * Runs a real server process on a small bundle in a scratch folder and checks over HTTP what it
 * publishes: a manifest, one stream with byte ranges, or single files in per-file mode. A test may
 * first change the bundle, then calls start(), which launches the server and makes the client
 * session; get() and manifest() share that session and need start() to have run. Answers are
 * compared with the contents the fixture wrote. Other tests hold connections open with unfinished
 * requests, put links and a FIFO in the bundle, and watch the server stop or refuse to start.
 */
#include "platform/server/testing/ServerProcess.h"
#include "zu/Json.h"
#include "zu/testing/Eventually.h"
#include "zu/testing/Scratch.h"

#include <Poco/DigestEngine.h>
#include <Poco/InflatingStream.h>
#include <Poco/MD5Engine.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace corvane::server
{
namespace
{

namespace fs = std::filesystem;
using Poco::Net::HTTPResponse;

// Seconds, then microseconds: 5 s for a wait on the socket, not for a whole answer.
const Poco::Timespan answerTimeout(5, 0);

// A header the answer lacks is kept as an empty string, so an empty contentEncoding means that the
// body came plain.
struct Answer
{
    int status = 0;
    std::string contentEncoding;
    std::string contentRange;
    std::string body;
};

// Expects the gzip wrapper with its header and checksum, which both a gzip answer and a compressed
// piece of the stream must therefore have.
std::string inflate(const std::string& data)
{
    std::istringstream in(data);
    Poco::InflatingInputStream inflater(in, Poco::InflatingStreamBuf::STREAM_GZIP);
    std::string out;
    Poco::StreamCopier::copyToString(inflater, out);
    return out;
}

std::string md5Hex(const std::string& content)
{
    Poco::MD5Engine md5;
    md5.update(content);
    return Poco::DigestEngine::digestToHex(md5.digest());
}

// The server's ends of established connections on the port that hold no unread byte, from the
// kernel's tables of this machine's TCP sockets.
int drainedConnections(int port)
{
    int drained = 0;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"})
    {
        std::ifstream table(path);
        std::string line;
        std::getline(table, line); // the header
        while (std::getline(table, line))
        {
            // A row starts like "0: 0100007F:1F90 0100007F:D431 01 00000000:00000000": slot, local
            // and remote address, state, then the send and receive queues, the numbers in hex.
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            fields >> slot >> local >> remote >> state >> queues;
            // The port follows the colon in both tables: 1F90 is 8080. A client's end has the
            // server's port as its remote one, so it is not counted.
            const int localPort = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
            // The receive queue is the part after the colon; 0 means that the process has read all
            // that came.
            const unsigned long unread = std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
            const char* const established = "01";
            if (localPort == port && state == established && unread == 0)
                ++drained;
        }
    }
    return drained;
}

// Sorted by path, the bundle is a/c.png, a/empty, b.txt. The tests rely on this order for the
// manifest's indexes and for where each file lies in the stream.
class SyncPublishingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = zutest::scratchFolder();
        for (int i = 0; i < 1000; ++i)
            text += "line " + std::to_string(i) + "\n";
        // A fixed seed gives the same bytes on each run. Random bytes do not shrink under gzip,
        // unlike the repeated lines of text, so the two files cover both ways of storing.
        std::mt19937 random(3);
        for (int i = 0; i < 5000; ++i)
            picture += static_cast<char>(random() & 0xff);
        // Written out of path order, so a manifest that kept the order of writing would be
        // noticed.
        write("b.txt", text);
        write("a/c.png", picture);
        write("a/empty", "");
    }

    // The path may climb out, as "../outside/secret" does, to put a file beside the bundle;
    // SetUp() has made the bundle folder by then, which such a path passes through.
    void write(const std::string& path, const std::string& content)
    {
        fs::create_directories((root / "bundle" / path).parent_path());
        std::ofstream(root / "bundle" / path, std::ios::binary) << content;
    }

    void start(std::vector<std::string> extra = {})
    {
        // The usual bundle is added just when the test names none, so that a test can pass a
        // folder that does not exist. Searching back from position 0 can match only at the start
        // of the argument.
        if (std::none_of(extra.begin(), extra.end(),
                         [](const std::string& a) { return a.rfind("--bundle=", 0) == 0; }))
            extra.push_back("--bundle=" + (root / "bundle").string());
        server = std::make_unique<testing::ServerProcess>(root.string(), extra);
        // The port is asked of the running process, so the server has to be up before the session
        // is made.
        session = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", server->port("http"));
        // No answer may keep a test waiting.
        session->setTimeout(answerTimeout);
    }

    // An empty range sends no Range header. With gzip the body is returned still compressed, for
    // the caller to inflate.
    Answer get(const std::string& target, const std::string& range = "", bool gzip = false)
    {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target,
                                       Poco::Net::HTTPRequest::HTTP_1_1);
        if (!range.empty())
            request.set("Range", range);
        if (gzip)
            request.set("Accept-Encoding", "gzip");
        session->sendRequest(request);
        HTTPResponse response;
        std::istream& body = session->receiveResponse(response);
        Answer answer;
        answer.status = response.getStatus();
        answer.contentEncoding = response.get("Content-Encoding", "");
        answer.contentRange = response.get("Content-Range", "");
        // Read to its end, so nothing of this answer is left over when the session is used for the
        // next request.
        Poco::StreamCopier::copyToString(body, answer.body);
        return answer;
    }

    zu::JsonValue manifest()
    {
        zu::JsonValue doc;
        zu::JsonParseError error;
        // Asked for without gzip, since the body is parsed as it comes. A parse error is recorded
        // but does not end the test, which goes on with whatever doc holds.
        zu::parseJson(doc, get("/sync/manifest.json").body.c_str(), &error);
        EXPECT_FALSE(error.failed) << error.message;
        return doc;
    }

    fs::path root;
    std::string text;
    std::string picture;
    // Members are destroyed last first, so the session goes before the server process it talks to.
    std::unique_ptr<testing::ServerProcess> server;
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
};

TEST_F(SyncPublishingTest, ManifestListsEveryFileInPathOrder)
{
    start();
    const zu::JsonValue doc = manifest();
    EXPECT_EQ(doc["version"].number(), 4);
    EXPECT_STREQ(doc["compression"].string(), "gzip");
    EXPECT_STREQ(doc["stream"].string(), "stream.bin");
    EXPECT_EQ(std::string(doc["last_update"].string("")).size(), 32u);
    const zu::JsonValue& files = doc["files"]["required"];
    ASSERT_EQ(files.size(), 3u);
    EXPECT_STREQ(files[0]["path"].string(), "a/c.png");
    EXPECT_STREQ(files[1]["path"].string(), "a/empty");
    EXPECT_STREQ(files[2]["path"].string(), "b.txt");
    EXPECT_STREQ(files[0]["md5"].string(), md5Hex(picture).c_str());
    EXPECT_STREQ(files[1]["md5"].string(), md5Hex("").c_str());
    EXPECT_EQ(files[2]["size"].number(), static_cast<double>(text.size()));
    // Text is stored compressed, the picture and the empty file plain.
    EXPECT_FALSE(files[0].hasMember("zsize"));
    EXPECT_FALSE(files[1].hasMember("zsize"));
    EXPECT_LT(files[2]["zsize"].number(), static_cast<double>(text.size()));

    const Answer gzipped = get("/sync/manifest.json", "", true);
    // The two bodies come from separate requests, so the manifest must also stay the same between
    // them.
    EXPECT_EQ(gzipped.contentEncoding, "gzip");
    EXPECT_EQ(inflate(gzipped.body), get("/sync/manifest.json").body);
}

TEST_F(SyncPublishingTest, StreamRangesGiveExactlyTheBytesAsked)
{
    start();
    const zu::JsonValue doc = manifest();
    // Index 2 is b.txt, the one file stored compressed; its size in the stream is zsize, not size.
    const auto zsize = static_cast<std::size_t>(doc["files"]["required"][2]["zsize"].number());
    const Answer whole = get("/sync/stream.bin");
    ASSERT_EQ(whole.status, HTTPResponse::HTTP_OK);
    // The picture's 5000 bytes, nothing for the empty file, then the zsize bytes of the text. It
    // ends the test on failure because substr below throws when the body is shorter than the
    // picture.
    ASSERT_EQ(whole.body.size(), picture.size() + zsize);
    EXPECT_EQ(whole.body.substr(0, picture.size()), picture);
    EXPECT_EQ(inflate(whole.body.substr(picture.size())), text);

    // Both ends of a range are included, so 0-9 is ten bytes.
    const Answer head = get("/sync/stream.bin", "bytes=0-9");
    EXPECT_EQ(head.status, HTTPResponse::HTTP_PARTIAL_CONTENT);
    EXPECT_EQ(head.contentRange, "bytes 0-9/" + std::to_string(whole.body.size()));
    EXPECT_EQ(head.body, whole.body.substr(0, 10));

    // An open range from 5000, the first byte after the picture, gives just the compressed text,
    // as a client wanting that one file would ask.
    const Answer tail = get("/sync/stream.bin", "bytes=" + std::to_string(picture.size()) + "-");
    EXPECT_EQ(tail.status, HTTPResponse::HTTP_PARTIAL_CONTENT);
    EXPECT_EQ(tail.body, whole.body.substr(picture.size()));

    const Answer past = get("/sync/stream.bin", "bytes=" + std::to_string(whole.body.size()) + "-");
    EXPECT_EQ(past.status, HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
    EXPECT_EQ(past.contentRange, "bytes */" + std::to_string(whole.body.size()));
    EXPECT_TRUE(past.body.empty());
}

TEST_F(SyncPublishingTest, PerFileModeServesFilesWithGzipAndResume)
{
    start({"--per-file"});
    const zu::JsonValue doc = manifest();
    EXPECT_FALSE(doc.hasMember("stream"));
    EXPECT_EQ(get("/sync/stream.bin").status, HTTPResponse::HTTP_NOT_FOUND);

    const Answer gzipped = get("/sync/content/b.txt", "", true);
    EXPECT_EQ(gzipped.status, HTTPResponse::HTTP_OK);
    EXPECT_EQ(gzipped.contentEncoding, "gzip");
    EXPECT_EQ(inflate(gzipped.body), text);
    EXPECT_EQ(get("/sync/content/b.txt").body, text);

    // Ranges count uncompressed bytes, so a resumed file comes plain.
    const Answer resumed = get("/sync/content/b.txt", "bytes=100-", true);
    EXPECT_EQ(resumed.status, HTTPResponse::HTTP_PARTIAL_CONTENT);
    EXPECT_TRUE(resumed.contentEncoding.empty());
    EXPECT_EQ(resumed.body, text.substr(100));
    // The picture has 5000 bytes, so this asks for its last ten.
    EXPECT_EQ(get("/sync/content/a/c.png", "bytes=4990-").body, picture.substr(4990));

    EXPECT_EQ(get("/sync/content/b.txt", "bytes=" + std::to_string(text.size()) + "-").status,
              HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
    EXPECT_EQ(get("/sync/content/a/empty").body, "");
    EXPECT_EQ(get("/sync/content/missing").status, HTTPResponse::HTTP_NOT_FOUND);
    // Resolved, this would name b.txt, which is published; the path is refused as it is written.
    EXPECT_EQ(get("/sync/content/a/../b.txt").status, HTTPResponse::HTTP_NOT_FOUND);
    EXPECT_EQ(get("/elsewhere").status, HTTPResponse::HTTP_NOT_FOUND);
}

TEST_F(SyncPublishingTest, ANormalRequestIsAnsweredBesideManyStalledClients)
{
    start();
    // Each holds a worker with half a request line, as a client trickling bytes does. They come
    // from four addresses of their own (all of 127/8 is loopback): one address holds only some workers.
    std::vector<Poco::Net::StreamSocket> stalled;
    for (int i = 0; i < 40; ++i)
    {
        stalled.emplace_back();
        stalled.back().impl()->bind(Poco::Net::SocketAddress("127.0.0." + std::to_string(10 + i % 4), 0));
        stalled.back().connect(
            Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(server->port("http"))));
        // Cut within a header's name and without the closing blank line, so the server has to wait
        // for more.
        const std::string start = "GET /sync/manifest.json HTTP/1.1\r\nHo";
        stalled.back().sendBytes(start.data(), static_cast<int>(start.size()));
    }
    // A stalled connection is in a worker's hands once the server has read its half line.
    const int port = server->port("http");
    // The session has not connected yet, so the count is of stalled connections alone. Were the
    // time taken before they were all read, the answer might come quickly without proving
    // anything.
    ASSERT_TRUE(zutest::eventually([port] { return drainedConnections(port) >= 40; }))
        << "the server read the bytes of every stalled connection";
    const auto before = std::chrono::steady_clock::now();
    const Answer answer = get("/sync/manifest.json");
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(answer.status, HTTPResponse::HTTP_OK);
    EXPECT_LT(took, std::chrono::seconds(1));
}

TEST_F(SyncPublishingTest, PublishesOnlyFilesWhoseRealPathIsInTheBundle)
{
    write("../outside/secret", "not for clients");
    write("../outside/folder/secret", "not for clients");
    fs::create_symlink(root / "outside" / "secret", root / "bundle" / "to-secret");
    fs::create_symlink("/etc/hostname", root / "bundle" / "to-hostname");
    fs::create_directory_symlink(root / "outside" / "folder", root / "bundle" / "to-folder");
    // A relative link is resolved from its own folder: a/../b.txt stays inside the bundle, so this
    // one is published, under the link's name.
    fs::create_symlink("../b.txt", root / "bundle" / "a" / "to-b.txt");
    // Opening a FIFO to read blocks until a writer comes, so a server that tried to read it would
    // hang.
    ASSERT_EQ(::mkfifo((root / "bundle" / "fifo").c_str(), 0600), 0);
    start({"--per-file"});

    const zu::JsonValue doc = manifest();
    const zu::JsonValue& files = doc["files"]["required"];
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files.size(); ++i)
        paths.emplace_back(files[i]["path"].string());
    EXPECT_EQ(paths, (std::vector<std::string>{"a/c.png", "a/empty", "a/to-b.txt", "b.txt"}));
    EXPECT_EQ(get("/sync/content/a/to-b.txt").body, text);
    // Asked for by name as well, since a file left out of the manifest could still be served.
    for (const char* refused : {"/sync/content/to-secret", "/sync/content/to-hostname",
                                "/sync/content/to-folder/secret", "/sync/content/fifo"})
        EXPECT_EQ(get(refused).status, HTTPResponse::HTTP_NOT_FOUND) << refused;
}

TEST_F(SyncPublishingTest, ATricklingClientIsCutOffWhileANormalOneIsAnswered)
{
    ::signal(SIGPIPE, SIG_IGN);
    start({"--request-time=2"});
    Poco::Net::StreamSocket trickling(
        Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(server->port("http"))));
    // The header's value is never ended, so each "x" sent later only makes it longer and the
    // request stays incomplete.
    const std::string request = "GET /sync/manifest.json HTTP/1.1\r\nX-Padding: ";
    trickling.sendBytes(request.data(), static_cast<int>(request.size()));
    // One byte every quarter second: far inside the read time-out, so only the limit on the
    // whole request can end it.
    bool closed = false;
    // Up to 60 rounds of a quarter second, 15 s in all, against a limit of 2 s.
    for (int i = 0; i < 60 && !closed; ++i)
    {
        if (trickling.poll(Poco::Timespan(0, 250000), Poco::Net::Socket::SELECT_READ))
        {
            char answer[256];
            try
            {
                // Zero is an orderly close and an exception a broken connection; both count as cut
                // off. Bytes received would leave closed false and fail the test.
                closed = trickling.receiveBytes(answer, sizeof answer) <= 0;
            }
            catch (const Poco::Exception&)
            {
                closed = true;
            }
            break;
        }
        trickling.sendBytes("x", 1);
        // The fifth round, about 1.25 s in: the trickling request is still within its 2 s, so the
        // normal one is answered beside it.
        if (i == 4)
        {
            EXPECT_EQ(get("/sync/manifest.json").status, HTTPResponse::HTTP_OK);
        }
    }
    EXPECT_TRUE(closed);
    // Answered requests on a kept-alive connection each get the whole time again.
    for (int i = 0; i < 4; ++i)
    {
        // The wait is what is tested: together longer than the limit of 2 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_EQ(get("/sync/manifest.json").status, HTTPResponse::HTTP_OK);
    }
}

TEST_F(SyncPublishingTest, StopsCleanlyOnSigterm)
{
    start();
    EXPECT_EQ(get("/sync/manifest.json").status, HTTPResponse::HTTP_OK);
    EXPECT_TRUE(server->stop());
}

TEST_F(SyncPublishingTest, RefusesToStartWithoutLoopbackOrBundle)
{
    // start() adds the good bundle here, so the address is the only thing to object to.
    EXPECT_THROW(start({"--address=0.0.0.0"}), std::runtime_error);
    // With --bundle given, start() adds none, and the folder named is never made.
    EXPECT_THROW(start({"--work-dir=" + (root / "work").string(), "--bundle=" + (root / "missing").string()}),
                 std::runtime_error);
}

} // namespace
} // namespace corvane::server
