/*
 * Answers GET and HEAD requests for the manifest, the stream file and single files, with byte
 * ranges for the latter two. A factory makes one handler per request, and all of them share one
 * bundle that they only read. File bodies are pulled from the stream file piece by piece through a
 * stream buffer, and inflated on the way when the client needs plain bytes from a gzip member.
 * Headers go out before the body is read, so a read that fails midway can only throw, no longer
 * change the status.
 */
#include "platform/server/SyncRequestHandler.h"

#include "platform/server/ByteRange.h"

#include <Poco/InflatingStream.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/URI.h>
#include <algorithm>
#include <array>
#include <istream>
#include <stdexcept>
#include <streambuf>

namespace corvane::server
{

const char* SyncRequestHandler::prefix = "/sync";

std::string SyncRequestHandler::manifestPath()
{
    return std::string(prefix) + "/" + SyncBundle::manifestName;
}

namespace
{

using Poco::Net::HTTPResponse;

// The largest piece copied or read from the stream file at once, so a body of any length needs
// little memory per worker.
constexpr std::size_t blockSize = 65536;

bool acceptsGzip(const Poco::Net::HTTPServerRequest& request)
{
    return request.get("Accept-Encoding", "").find("gzip") != std::string::npos;
}

bool isHead(const Poco::Net::HTTPServerRequest& request)
{
    return request.getMethod() == Poco::Net::HTTPRequest::HTTP_HEAD;
}

// Headers set before the call are kept, so a refused range still carries its Content-Range.
void sendStatus(Poco::Net::HTTPServerResponse& response, HTTPResponse::HTTPStatus status)
{
    response.setStatusAndReason(status);
    response.setContentLength(0);
    response.send();
}

// Copies count bytes from in to out; false when the input ends early.
bool copyBytes(std::istream& in, std::ostream& out, std::int64_t count)
{
    std::array<char, blockSize> buffer;
    // When the client is gone, out turns bad and the loop ends with true: false is kept for input
    // that is too short.
    while (count > 0 && out)
    {
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::int64_t>(count, buffer.size())));
        // The last read may hit the end of the input and set its fail bit, yet still deliver
        // bytes; gcount tells how many count.
        const std::streamsize n = in.gcount();
        if (n <= 0)
            return false;
        out.write(buffer.data(), n);
        count -= n;
    }
    return true;
}

// Reads and drops the bytes, as an inflating stream cannot jump ahead. False when the input ends
// first.
bool skipBytes(std::istream& in, std::int64_t count)
{
    std::array<char, blockSize> buffer;
    while (count > 0)
    {
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::int64_t>(count, buffer.size())));
        const std::streamsize n = in.gcount();
        if (n <= 0)
            return false;
        count -= n;
    }
    return true;
}

// count bytes of the stream file from offset, as a stream that reads a piece when it needs one.
class StoredBytes : public std::streambuf
{
public:
    // Keeps a reference only, so the bundle must outlive this object; the handler's shared pointer
    // sees to that during a request.
    StoredBytes(const SyncBundle& bundle, std::int64_t offset, std::int64_t count)
        : bundle(bundle), next(offset), left(count)
    {
    }

protected:
    // Called when the current piece is used up. For 150000 bytes it fetches 65536, 65536 and
    // 18928, then reports the end.
    int_type underflow() override
    {
        if (left <= 0)
            return traits_type::eof();
        piece = bundle.readStored(next, static_cast<std::size_t>(std::min<std::int64_t>(left, blockSize)));
        // A failed read also comes back empty; it ends the stream early, which copyBytes notices
        // because bytes are still due.
        if (piece.empty())
            return traits_type::eof();
        // Moves on by what arrived, not by what was asked for, so a short piece leaves no gap.
        next += static_cast<std::int64_t>(piece.size());
        left -= static_cast<std::int64_t>(piece.size());
        // The buffer points into piece, which must stay untouched until the next underflow
        // replaces it.
        setg(piece.data(), piece.data(), piece.data() + piece.size());
        // to_int_type keeps a byte of value 255 from being taken for the end of the stream.
        return traits_type::to_int_type(piece.front());
    }

private:
    const SyncBundle& bundle;
    std::int64_t next;
    std::int64_t left;
    std::string piece;
};

// Sends count bytes of the stream file from offset as the body.
void sendStored(const SyncBundle& bundle, std::int64_t offset, std::int64_t count, std::ostream& out)
{
    StoredBytes stored(bundle, offset, count);
    std::istream in(&stored);
    // The length has been announced already, so a short body must not pass for a whole one.
    if (!copyBytes(in, out, count))
        throw std::runtime_error("stream file shorter than published");
}

// Sends the uncompressed bytes first..first+count of a file, from its stored form.
void sendPlain(const SyncBundle& bundle, const PublishedFile& file, std::int64_t first, std::int64_t count,
               std::ostream& out)
{
    // Stored plain, a file maps straight onto the stream: byte 10 of a file at offset 400 is byte
    // 410 there.
    if (!file.compressed())
    {
        sendStored(bundle, file.offset + first, count, out);
        return;
    }
    // Limited to zsize, so the inflater cannot run on into the next file's bytes.
    StoredBytes stored(bundle, file.offset, file.zsize);
    std::istream in(&stored);
    Poco::InflatingInputStream inflater(in, Poco::InflatingStreamBuf::STREAM_GZIP);
    // A gzip member can only be read from its start, so a range near the end of a large file costs
    // inflating everything before it.
    if (!skipBytes(inflater, first) || !copyBytes(inflater, out, count))
        throw std::runtime_error("stream file shorter than published");
}

} // namespace

SyncRequestHandler::SyncRequestHandler(std::shared_ptr<const SyncBundle> bundle) : bundle(std::move(bundle))
{
}

void SyncRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                       Poco::Net::HTTPServerResponse& response)
{
    if (request.getMethod() != Poco::Net::HTTPRequest::HTTP_GET && !isHead(request))
    {
        sendStatus(response, HTTPResponse::HTTP_METHOD_NOT_ALLOWED);
        return;
    }
    const std::string path = Poco::URI(request.getURI()).getPath();
    const std::string folder = std::string(prefix) + "/";
    // For "/sync/content/config/a.json" the part after this prefix, "config/a.json", is looked up
    // among the published paths; no file is opened by a name from the request. In per-file mode
    // the stream's path falls through to 404.
    const std::string content = folder + SyncBundle::contentFolder + "/";
    if (path == manifestPath())
        serveManifest(request, response);
    else if (path == folder + SyncBundle::streamName && !bundle->perFile())
        serveStream(request, response);
    else if (path.compare(0, content.size(), content) == 0 && bundle->find(path.substr(content.size())))
        serveFile(*bundle->find(path.substr(content.size())), request, response);
    else
        sendStatus(response, HTTPResponse::HTTP_NOT_FOUND);
}

void SyncRequestHandler::serveManifest(const Poco::Net::HTTPServerRequest& request,
                                       Poco::Net::HTTPServerResponse& response)
{
    const bool gzip = acceptsGzip(request);
    const std::string& body = gzip ? bundle->manifestGzip() : bundle->manifestText();
    response.setContentType("application/json");
    if (gzip)
        response.set("Content-Encoding", "gzip");
    // The length is that of the form chosen, compressed or not, and HEAD announces the same length
    // as GET.
    response.setContentLength64(static_cast<Poco::Int64>(body.size()));
    std::ostream& out = response.send();
    if (!isHead(request))
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
}

void SyncRequestHandler::serveStream(const Poco::Net::HTTPServerRequest& request,
                                     Poco::Net::HTTPServerResponse& response)
{
    const std::int64_t total = bundle->streamSize();
    const ByteRange range = ByteRange::parse(request.get("Range", ""), total);
    response.set("Accept-Ranges", "bytes");
    response.setContentType("application/octet-stream");
    if (range.kind == ByteRange::Unsatisfiable)
    {
        response.set("Content-Range", range.contentRange(total));
        sendStatus(response, HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
        return;
    }
    // Without a usable range the whole stream goes out with Poco's default status 200. With
    // "bytes=100-199" of a longer stream, first is 100 and count is 100.
    std::int64_t first = 0;
    std::int64_t count = total;
    if (range.kind == ByteRange::Satisfiable)
    {
        response.setStatusAndReason(HTTPResponse::HTTP_PARTIAL_CONTENT);
        response.set("Content-Range", range.contentRange(total));
        first = range.first;
        count = range.length();
    }
    response.setContentLength64(count);
    std::ostream& out = response.send();
    if (!isHead(request))
        sendStored(*bundle, first, count, out);
}

void SyncRequestHandler::serveFile(const PublishedFile& file, const Poco::Net::HTTPServerRequest& request,
                                   Poco::Net::HTTPServerResponse& response)
{
    // Ranges count uncompressed bytes, so a ranged answer is never gzip.
    const ByteRange range = ByteRange::parse(request.get("Range", ""), file.size);
    response.set("Accept-Ranges", "bytes");
    response.setContentType("application/octet-stream");
    if (range.kind == ByteRange::Unsatisfiable)
    {
        response.set("Content-Range", range.contentRange(file.size));
        sendStatus(response, HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
        return;
    }
    // Decided before the gzip case below, so a client that sends both headers gets its range in
    // plain bytes.
    if (range.kind == ByteRange::Satisfiable)
    {
        response.setStatusAndReason(HTTPResponse::HTTP_PARTIAL_CONTENT);
        response.set("Content-Range", range.contentRange(file.size));
        response.setContentLength64(range.length());
        std::ostream& out = response.send();
        if (!isHead(request))
            sendPlain(*bundle, file, range.first, range.length(), out);
        return;
    }
    // The stored member goes out as it is, with nothing to compress or inflate, so the length
    // announced is zsize and not size.
    if (file.compressed() && acceptsGzip(request))
    {
        response.set("Content-Encoding", "gzip");
        response.setContentLength64(file.zsize);
        std::ostream& out = response.send();
        if (!isHead(request))
            sendStored(*bundle, file.offset, file.zsize, out);
        return;
    }
    // Reached by files stored plain and by clients that do not accept gzip; for the latter
    // sendPlain inflates, so the length is the uncompressed one.
    response.setContentLength64(file.size);
    std::ostream& out = response.send();
    if (!isHead(request))
        sendPlain(*bundle, file, 0, file.size, out);
}

SyncRequestHandlerFactory::SyncRequestHandlerFactory(std::shared_ptr<const SyncBundle> bundle)
    : bundle(std::move(bundle))
{
}

Poco::Net::HTTPRequestHandler*
SyncRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest&)
{
    // Each handler holds a share of the bundle, so it stays alive until the last request using it
    // is answered.
    return new SyncRequestHandler(bundle);
}

} // namespace corvane::server
