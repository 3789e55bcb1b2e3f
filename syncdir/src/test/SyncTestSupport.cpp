/*
 * Gives the tests their files, checksums, compressed data and an HTTP server inside the test
 * process. For each request the server's factory first records target and range, then makes a
 * handler that passes the exchange to the test's callback. This happens on the server's threads
 * while the test reads the record, so a mutex guards the list.
 */
#include "syncdir/src/test/SyncTestSupport.h"

#include "platform/server/ByteRange.h"
#include "zu/testing/Scratch.h"

#include <Poco/DeflatingStream.h>
#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace syncdir::test
{

fs::path scratchFolder()
{
    return zutest::scratchFolder();
}

// Creates missing parent folders and replaces old content. Binary mode keeps the bytes as given,
// so sizes and MD5s stay exact.
void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A file that cannot be opened also reads as "", so a test that cares must check existence
// separately.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string md5Hex(const std::string& content)
{
    Poco::MD5Engine md5;
    md5.update(content);
    return Poco::DigestEngine::digestToHex(md5.digest());
}

std::string gzip(const std::string& content)
{
    std::ostringstream out;
    Poco::DeflatingOutputStream stream(out, Poco::DeflatingStreamBuf::STREAM_GZIP);
    stream.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Writes the rest of the compressed data and the gzip trailer; without it the result would be
    // cut short.
    stream.close();
    return out.str();
}

std::string noise(std::size_t size, unsigned seed)
{
    // The standard fixes this generator's output, so a seed gives the same bytes on every
    // platform.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xff);
    return bytes;
}

std::map<std::string, std::string> readTree(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    // The iterator does not descend into linked folders by default. Linked files need the
    // is_symlink check, because is_regular_file follows the link. A missing root throws.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_symlink() && entry.is_regular_file())
            tree[entry.path().lexically_relative(root).generic_string()] = readFile(entry.path());
    return tree;
}

std::string folderUrl(const fs::path& folder)
{
    return "file://" + folder.string() + "/";
}

namespace
{

class CannedHandler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit CannedHandler(const CannedServer::Handler& handler) : handler(handler) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override
    {
        handler(request, response);
    }

private:
    // Refers to the callback held by the CannedServer, which must outlive the handler.
    const CannedServer::Handler& handler;
};

} // namespace

// Kept out of the unnamed namespace so that it is the class the header names as friend; it needs
// the private record and handler.
class RecordingFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit RecordingFactory(CannedServer& owner) : owner(owner) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override
    {
        owner.record(request);
        // The HTTP server takes ownership and deletes the handler after the request.
        return new CannedHandler(owner.handler);
    }

private:
    CannedServer& owner;
};

CannedServer::CannedServer(Handler handler) : handler(std::move(handler))
{
    // Port 0 lets the system choose a free port, read back on the next line, so tests running side
    // by side do not collide.
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    boundPort = socket.address().port();
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(true);
    server = std::make_unique<Poco::Net::HTTPServer>(new RecordingFactory(*this), socket, params);
    server->start();
}

CannedServer::~CannedServer()
{
    // Passing true also aborts open connections, so an idle keep-alive client does not hold up the
    // end of a test.
    server->stopAll(true);
}

std::string CannedServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(boundPort) + path;
}

std::vector<CannedServer::Request> CannedServer::requests() const
{
    std::lock_guard<std::mutex> guard(lock);
    // The copy is made under the lock, so the caller can walk it while requests still arrive.
    return recorded;
}

void CannedServer::record(const Poco::Net::HTTPServerRequest& request)
{
    std::lock_guard<std::mutex> guard(lock);
    recorded.push_back({request.getURI(), request.get("Range", "")});
}

// Answers with the whole body, one part of it or a refusal, depending on the "Range" header. For a
// body of 10 bytes, "bytes=4-" gives first 4 and count 6 with status 206.
void CannedServer::serveBytes(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                              const std::string& body)
{
    using corvane::server::ByteRange;
    const auto total = static_cast<std::int64_t>(body.size());
    const ByteRange range = ByteRange::parse(request.get("Range", ""), total);
    if (range.kind == ByteRange::Unsatisfiable)
    {
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
        response.setContentLength(0);
        response.send();
        return;
    }
    // These defaults stand when no usable range was asked for: the whole body with the default
    // status 200.
    std::int64_t first = 0;
    std::int64_t count = total;
    if (range.kind == ByteRange::Satisfiable)
    {
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT);
        response.set("Content-Range", range.contentRange(total));
        first = range.first;
        count = range.length();
    }
    // Status and headers must be complete before send, which writes them out and returns the
    // stream for the body.
    response.setContentLength64(count);
    response.send().write(body.data() + first, static_cast<std::streamsize>(count));
}

} // namespace syncdir::test
