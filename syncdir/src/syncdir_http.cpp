#include "syncdir/src/syncdir_http.h"

#include "syncdir/src/BoundedInputStream.h"
#include "syncdir/src/LocalFolder.h"
#include "syncdir/src/ManifestChecks.h"
#include "syncdir/src/WatchedSocket.h"
#include "zu/FolderEntries.h"
#include "zu/Formatter.h"
#include "zu/Json.h"
#include "zu/Log.h"
#include "zu/Require.h"

#include <Poco/DigestEngine.h>
#include <Poco/Exception.h>
#include <Poco/InflatingStream.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/NumberParser.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace syncdir
{

namespace
{

using Poco::Net::HTTPRequest;
using Poco::Net::HTTPResponse;

constexpr std::size_t blockSize = 8192;
const char* const userAgent = "SyncDirHttp";

// Just inside the int64 range (about 9.22e18), so that the cast below cannot overflow.
constexpr double int64Limit = 9.2e18;

// Manifest numbers become int64 by truncation; values no int64 holds count as missing.
std::int64_t toInt64(double value)
{
    if (!std::isfinite(value) || value <= -int64Limit || value >= int64Limit)
        return -1;
    return static_cast<std::int64_t>(value);
}

// A response body, read through a gzip inflater when the server says "gzip".
class ResponseBody
{
public:
    ResponseBody(std::istream& raw, const HTTPResponse& response) : in(&raw)
    {
        if (response.get("Content-Encoding", "") == "gzip")
        {
            inflater =
                std::make_unique<Poco::InflatingInputStream>(raw, Poco::InflatingStreamBuf::STREAM_GZIP);
            in = inflater.get();
        }
    }

    std::istream& stream() { return *in; }

private:
    std::unique_ptr<Poco::InflatingInputStream> inflater;
    std::istream* in;
};

// True when a 206 answer's "Content-Range" starts where we asked (or names no start).
bool rangeStartsAt(const HTTPResponse& response, std::int64_t start)
{
    const std::string range = response.get("Content-Range", "");
    if (range.empty())
        return true;
    const std::string unit = "bytes ";
    const auto dash = range.find('-');
    if (range.compare(0, unit.size(), unit) != 0 || dash == std::string::npos)
        return false;
    Poco::Int64 first = -1;
    return Poco::NumberParser::tryParse64(range.substr(unit.size(), dash - unit.size()), first) &&
           first == start;
}

std::string errorText(const std::exception& e)
{
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&e))
        return poco->displayText();
    return e.what();
}

// A refused manifest reads as a failed check of connect, whichever of its steps found it.
#define SYNCDIR_CONNECT_REQUIRE(cond)                                                                        \
    do                                                                                                       \
    {                                                                                                        \
        if (!(cond))                                                                                         \
            ::zu::throwRequireFailed(#cond, __FILE__, __LINE__, "syncdir::SyncDirHttp::connect", nullptr);   \
    } while (false)

} // namespace

namespace detail
{

ChecksumError::ChecksumError(const std::string& expected, const std::string& computed,
                             const std::string& localPath)
    : text("checksum error: " + localPath + " md5: " + computed + " expected: " + expected)
{
}

} // namespace detail

const std::size_t SyncDirHttp::maxManifestBytes = 16 * 1024 * 1024;

std::unique_ptr<SyncDir> createSyncDir(const std::string& source, const std::string& target)
{
    try
    {
        if (Poco::URI(source).getScheme() != "http")
            return nullptr;
    }
    catch (const Poco::Exception&)
    {
        return nullptr;
    }
    auto dir = std::make_unique<SyncDirHttp>();
    if (!dir->init(source, target))
        return nullptr;
    return dir;
}

bool SyncDirHttp::init(const std::string& source, const std::string& target)
{
    try
    {
        sourceUri = Poco::URI(source);
        const Poco::URI targetUri(target);
        const std::string path = targetUri.getPath();
        // No drive letters here: a host part may only name this machine.
        const bool localHost = targetUri.getHost().empty() || targetUri.getHost() == "localhost";
        const fs::path folder(path);
        bool valid = localHost && folder.is_absolute();
        if (valid && path.back() != '/')
            valid = bool(zu::DataFolder::openFolder(path));
        if (!valid)
        {
            zu::log::dispatch(zu::log::WARN, "targetUri must be absolute directory path");
            return false;
        }
        targetFolder = folder;
        return true;
    }
    catch (const Poco::Exception&)
    {
        zu::log::dispatch(zu::log::WARN, "targetUri must be absolute directory path");
        return false;
    }
}

void SyncDirHttp::cancel()
{
    cancelled = true;
}

void SyncDirHttp::setTransferLimits(const TransferLimits& limits)
{
    transferLimits = limits;
}

std::unique_ptr<Poco::Net::HTTPClientSession> SyncDirHttp::openSession() const
{
    auto session = openWatchedSession(sourceUri.getHost(), sourceUri.getPort(), cancelled, transferLimits);
    const Poco::Timespan readTimeout(
        std::chrono::duration_cast<std::chrono::microseconds>(transferLimits.readTimeout).count());
    session->setTimeout(readTimeout);
    return session;
}

bool SyncDirHttp::isCancelled() const
{
    return cancelled;
}

SyncProgress SyncDirHttp::progress() const
{
    std::lock_guard<std::mutex> lock(progressLock);
    return progressRecord;
}

void SyncDirHttp::beginFile(const SyncItem& item)
{
    std::lock_guard<std::mutex> lock(progressLock);
    progressRecord.beginFile(item);
}

void SyncDirHttp::advance(std::int64_t bytes)
{
    std::lock_guard<std::mutex> lock(progressLock);
    progressRecord.advance(bytes);
}

fs::path SyncDirHttp::partialPath(const SyncItem& item)
{
    fs::path partial = item.localPath;
    partial += "." + item.md5;
    return partial;
}

// ---- connect ----------------------------------------------------------------

SyncStatus SyncDirHttp::connect()
{
    status = SyncStatus();
    connected = false;
    status.source = sourceUri.toString();
    status.target = targetFolder.string();
    {
        std::lock_guard<std::mutex> lock(progressLock);
        progressRecord.reset();
    }
    try
    {
        const std::string text = fetchManifest();
        if (cancelled)
        {
            status.code = codeCancelled;
            status.message = "User cancelled";
            return status;
        }
        readManifest(text);
        connected = true;
    }
    catch (const std::exception& e)
    {
        status.code = cancelled ? codeCancelled : codeFailed;
        status.message = cancelled ? "User cancelled" : errorText(e);
    }
    return status;
}

std::string SyncDirHttp::fetchManifest()
{
    const auto opened = openSession();
    Poco::Net::HTTPClientSession& session = *opened;
    std::string target = sourceUri.getPathAndQuery();
    if (target.empty())
        target = "/";
    HTTPRequest request(HTTPRequest::HTTP_GET, target, HTTPRequest::HTTP_1_1);
    request.set("Accept-Encoding", "gzip");
    request.set("User-Agent", userAgent);
    session.sendRequest(request);
    HTTPResponse response;
    ResponseBody body(session.receiveResponse(response), response);

    std::string text;
    std::array<char, blockSize> buffer;
    while (!cancelled)
    {
        body.stream().read(buffer.data(), buffer.size());
        const std::streamsize n = body.stream().gcount();
        if (n <= 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
        if (text.size() > maxManifestBytes)
            throw std::runtime_error("Manifest too large (more than " + std::to_string(maxManifestBytes) +
                                     " bytes)");
        advance(n);
    }
    // A transfer that broke off is not a manifest cut short.
    if (session.networkException() && !cancelled)
        session.networkException()->rethrow();
    return text;
}

void SyncDirHttp::readManifest(const std::string& text)
{
    validateManifest(parseManifestJson(text));
}

zu::JsonValue SyncDirHttp::parseManifestJson(const std::string& text)
{
    zu::JsonValue doc;
    zu::JsonParseError parseError;
    zu::parseJson(doc, text.c_str(), &parseError);
    if (parseError.failed)
        throw std::runtime_error("Failed to parse response (JSON error)");
    return doc;
}

void SyncDirHttp::validateManifest(const zu::JsonValue& doc)
{
    items.clear();

    const std::int64_t version = toInt64(doc["version"].number(-1));
    if (version != 3 && version != 4)
        throw std::runtime_error("Version mismatch.");
    if (doc["compression"].isString())
    {
        const std::string compression = doc["compression"].string();
        SYNCDIR_CONNECT_REQUIRE(compression == "gzip");
    }
    if (doc["last_update"].isString())
        status.lastUpdate = doc["last_update"].string();

    const std::string sourcePath = sourceUri.getPath();
    const std::string manifestFolder = sourcePath.substr(0, sourcePath.rfind('/') + 1);
    const std::string stream = doc["stream"].string("");
    requireRequestText("stream", stream);
    streamPath = stream.empty() ? std::string() : (manifestFolder.empty() ? "/" : manifestFolder) + stream;

    const zu::JsonValue& required = doc["files"]["required"];
    status.fileCount = static_cast<int>(required.size());

    const Poco::URI base = baseUrl(doc, manifestFolder);
    // Entries before a refused one stay listed.
    for (std::size_t i = 0; i < required.size(); ++i)
    {
        const SyncItem item = readEntry(required[i], base);
        // Every later sum (the check, the stream ranges) is part of these two.
        if (__builtin_add_overflow(status.bytesNeeded, item.downloadSize(), &status.bytesNeeded) ||
            __builtin_add_overflow(status.totalBytes, item.size, &status.totalBytes))
            throw std::runtime_error("Invalid sizes in manifest: their sum is too large");
        items.push_back(item);
    }
}

Poco::URI SyncDirHttp::baseUrl(const zu::JsonValue& doc, const std::string& manifestFolder) const
{
    Poco::URI base = sourceUri;
    if (doc["base"].isString())
    {
        // A relative base is read against the manifest's URL.
        base = Poco::URI(sourceUri, doc["base"].string());
        base.setScheme("http");
        if (!sameServer(base, sourceUri))
            throw std::runtime_error(std::string("Manifest \"base\" names another server: ") +
                                     doc["base"].string());
    }
    else
    {
        base.setScheme("http");
        base.setPath(manifestFolder + defaultBase);
    }
    // Entry paths are appended to the base's path.
    if (base.getPath().empty() || base.getPath().back() != '/')
        base.setPath(base.getPath() + '/');
    return base;
}

SyncItem SyncDirHttp::readEntry(const zu::JsonValue& entry, const Poco::URI& base) const
{
    if (!entry["path"].isString())
        throw std::runtime_error("Schema error. Missing \"path\" element.");
    const std::string path = entry["path"].string();
    const std::vector<std::string> components = splitEntryPath(path);
    std::string relative;
    for (const std::string& component : components)
        relative += (relative.empty() ? "" : "/") + component;

    SyncItem item;
    Poco::URI url = base;
    url.setPath(base.getPath() + relative);
    item.url = url.toString();
    if (entry["md5"].isString())
    {
        item.md5 = entry["md5"].string();
        if (!isMd5Hex(item.md5))
            throw std::runtime_error("Invalid md5 in manifest for \"" + path + "\": \"" + item.md5 + "\"");
    }
    item.size = toInt64(entry["size"].number(-1));
    item.zsize = toInt64(entry["zsize"].number(-1));
    SYNCDIR_CONNECT_REQUIRE(item.size >= 0);
    item.compressed = item.zsize >= 1;

    item.localPath = targetFolder;
    for (const std::string& component : components)
        item.localPath /= component;
    return item;
}

// ---- check ------------------------------------------------------------------

fs::path SyncDirHttp::relativeOf(const SyncItem& item) const
{
    return item.localPath.lexically_relative(targetFolder);
}

// Files are written at the descriptor of their folder, reached from the target folder once per
// file: a link in the way (to a folder or to the partial file) is replaced by a real one.
zu::DataFolder SyncDirHttp::folderFor(const SyncItem& item) const
{
    return LocalFolder(targetFolder, true).folderOf(relativeOf(item), true);
}

// Through the file layer: a link, a FIFO or a device never counts as the file, nor one larger than
// the item. One the system cannot read is downloaded again, which replaces it.
std::string SyncDirHttp::fileMd5(const LocalFolder& local, const SyncItem& item)
{
    md5.reset();
    const FileDigest digest = local.feed(relativeOf(item), md5, static_cast<std::uint64_t>(item.size));
    if (digest.read.outcome == zu::FileRead::FAILED)
        zu::log::dispatch(zu::log::WARN, digest.read.error);
    if (!digest.read || digest.fed != item.size)
        return {};
    return Poco::DigestEngine::digestToHex(md5.digest());
}

SyncStatus SyncDirHttp::check()
{
    status.fileCount = 0;
    status.bytesNeeded = 0;
    status.totalBytes = 0;
    const LocalFolder local(targetFolder);
    for (SyncItem& item : items)
    {
        if (cancelled)
            break;
        if (item.upToDate)
            continue;
        // A link is never taken for the file: the sync replaces it.
        if (local.sizeOf(relativeOf(item)) == item.size && fileMd5(local, item) == item.md5)
        {
            item.upToDate = true;
            continue;
        }
        status.fileCount += 1;
        status.bytesNeeded += item.downloadSize();
        status.totalBytes += item.size;
    }
    return status;
}

// ---- sync -------------------------------------------------------------------

SyncResult SyncDirHttp::sync()
{
    SyncResult result;
    // Without the manifest's list every local file would count as unlisted.
    if (!connected)
    {
        result.code = codeFailed;
        result.message = "sync needs a successful connect";
        return result;
    }
    startProgress();
    try
    {
        download();
        if (cancelled)
        {
            result.code = codeCancelled;
            result.message = "user cancelled";
        }
        else
        {
            removeUnlistedFiles();
        }
    }
    catch (const std::exception& e)
    {
        // A cancel breaks off the transfer under way; that is no failure.
        result.code = cancelled ? codeCancelled : codeFailed;
        result.message = cancelled ? "user cancelled" : errorText(e);
    }
    return result;
}

// The counters start from what the last check found missing.
void SyncDirHttp::startProgress()
{
    std::lock_guard<std::mutex> lock(progressLock);
    progressRecord.reset();
    progressRecord.totalBytes = status.totalBytes;
    progressRecord.bytesNeeded = status.bytesNeeded;
    progressRecord.fileCount = status.fileCount;
}

void SyncDirHttp::download()
{
    if (!streamPath.empty())
    {
        zu::log::dispatch(zu::log::INFO, "syncing from stream");
        syncFromStream();
    }
    else
    {
        zu::log::dispatch(zu::log::INFO, "syncing per file");
        syncPerFile();
    }
}

std::int64_t SyncDirHttp::copyWithProgress(std::istream& in, PartialFile& out, std::int64_t limit)
{
    std::array<char, blockSize> buffer;
    std::int64_t copied = 0;
    while (copied < limit && !cancelled)
    {
        in.read(buffer.data(),
                static_cast<std::streamsize>(std::min<std::int64_t>(limit - copied, buffer.size())));
        const std::streamsize n = in.gcount();
        if (n <= 0)
            break;
        out.write(buffer.data(), static_cast<std::size_t>(n));
        advance(n);
        md5.update(buffer.data(), static_cast<unsigned>(n));
        copied += n;
    }
    return copied;
}

// ---- stream mode ------------------------------------------------------------

std::vector<StreamRange> SyncDirHttp::buildStreamRanges(const std::vector<SyncItem>& items)
{
    std::vector<StreamRange> ranges;
    std::int64_t offset = 0;
    bool inRun = false;
    for (const SyncItem& item : items)
    {
        if (item.upToDate)
        {
            inRun = false;
        }
        else
        {
            if (!inRun)
            {
                ranges.push_back(StreamRange{offset, offset, {}});
                inRun = true;
            }
            ranges.back().end += item.downloadSize();
            ranges.back().items.push_back(&item);
        }
        offset += item.downloadSize();
    }
    return ranges;
}

void SyncDirHttp::syncFromStream()
{
    const std::vector<StreamRange> ranges = buildStreamRanges(items);
    const auto opened = openSession();
    Poco::Net::HTTPClientSession& session = *opened;
    session.setKeepAlive(true);
    for (const StreamRange& range : ranges)
    {
        if (cancelled)
            break;
        downloadRange(session, range);
    }
}

void SyncDirHttp::downloadRange(Poco::Net::HTTPClientSession& session, const StreamRange& range)
{
    if (range.end <= range.start)
    {
        // Empty files only: nothing to fetch, but they must still exist.
        std::istringstream empty;
        readRange(empty, range);
        return;
    }
    HTTPResponse response;
    std::istream& raw = requestRange(session, range, response);
    zu::log::dispatch(zu::log::INFO, zu::format("streaming: %s [%s-%s]", streamPath, range.start, range.end));
    ResponseBody body(raw, response);
    try
    {
        readRange(body.stream(), range);
    }
    catch (const detail::ChecksumError&)
    {
        // Bytes lost on the way are the cause, not the server's file.
        if (session.networkException())
            session.networkException()->rethrow();
        throw;
    }
    // Unread bytes (a whole-stream answer, a cancel) would spoil the next answer.
    if (response.getStatus() != HTTPResponse::HTTP_PARTIAL_CONTENT ||
        raw.peek() != std::char_traits<char>::eof())
        session.reset();
}

std::istream& SyncDirHttp::requestRange(Poco::Net::HTTPClientSession& session, const StreamRange& range,
                                        HTTPResponse& response)
{
    HTTPRequest request(HTTPRequest::HTTP_GET, streamPath, HTTPRequest::HTTP_1_1);
    request.set("Range", "bytes=" + std::to_string(range.start) + "-" + std::to_string(range.end - 1));
    session.sendRequest(request);
    std::istream& raw = session.receiveResponse(response);
    const int code = response.getStatus();
    if (code != HTTPResponse::HTTP_OK && code != HTTPResponse::HTTP_PARTIAL_CONTENT)
        throw std::runtime_error(HTTPResponse::getReasonForStatus(response.getStatus()));
    // A whole stream is only the range asked for when that range starts at 0.
    if ((code == HTTPResponse::HTTP_OK && range.start > 0) ||
        (code == HTTPResponse::HTTP_PARTIAL_CONTENT && !rangeStartsAt(response, range.start)))
        throw std::runtime_error(zu::format("server did not answer the range %s-%s of %s", range.start,
                                            range.end - 1, streamPath));
    return raw;
}

void SyncDirHttp::readRange(std::istream& body, const StreamRange& range)
{
    for (const SyncItem* item : range.items)
    {
        if (cancelled)
            break;
        // Each entry is read through a bound of its stored length, so the inflater
        // of a gzip member never reads into the entry after it.
        BoundedInputStream stored(body, item->downloadSize());
        if (item->compressed)
        {
            Poco::InflatingInputStream inflater(stored, Poco::InflatingStreamBuf::STREAM_GZIP);
            receiveItem(inflater, *item);
        }
        else
        {
            receiveItem(stored, *item);
        }
        if (!cancelled)
            stored.skipRest();
    }
}

void SyncDirHttp::receiveItem(std::istream& data, const SyncItem& item)
{
    const zu::DataFolder folder = folderFor(item);
    beginFile(item);
    // Received beside the local copy, which it replaces only once verified.
    const fs::path partial = partialPath(item);
    PartialFile out(folder, partial, false);
    md5.reset();
    copyWithProgress(data, out, item.size);
    out.close();
    if (cancelled)
    {
        removeBeside(folder, partial.filename());
        return;
    }
    const std::string computed = Poco::DigestEngine::digestToHex(md5.digest());
    if (computed != item.md5)
    {
        removeBeside(folder, partial.filename());
        throw detail::ChecksumError(item.md5, computed, item.localPath.string());
    }
    out.placeAs(item.localPath.filename());
}

// ---- per-file mode ----------------------------------------------------------

void SyncDirHttp::syncPerFile()
{
    const auto opened = openSession();
    Poco::Net::HTTPClientSession& session = *opened;
    session.setKeepAlive(true);
    for (const SyncItem& item : items)
    {
        if (cancelled)
            break;
        if (item.upToDate)
            continue;
        const zu::DataFolder folder = folderFor(item);
        beginFile(item);
        downloadFile(session, item, folder);
    }
}

void SyncDirHttp::downloadFile(Poco::Net::HTTPClientSession& session, const SyncItem& item,
                               const zu::DataFolder& folder)
{
    const fs::path partial = partialPath(item);
    std::int64_t resumeAt = hashPartialFile(folder, item);
    requestFile(session, item, resumeAt);
    HTTPResponse response;
    std::istream& raw = session.receiveResponse(response);
    const FileAnswer answer = takeFileAnswer(response, item, resumeAt, folder);
    if (answer == FileAnswer::Complete)
        return;
    if (answer == FileAnswer::Restart)
        resumeAt = 0;
    const std::int64_t expected = item.size - resumeAt;
    const std::int64_t copied =
        receiveFileBody(raw, response, folder, partial, answer == FileAnswer::Append, expected);
    // Unread bytes would spoil the next answer on this connection.
    if (copied > expected || raw.peek() != std::char_traits<char>::eof())
        session.reset();
    // A cancelled transfer keeps its partial file for a later resume.
    if (cancelled)
        return;
    placeFile(session, item, copied, expected, folder);
}

// The MD5 engine is left holding the partial file's bytes, which a resumed answer continues. Only a
// plain file of our own no larger than the item is continued; anything else at its name goes and the
// file starts again. So does one the system fails to read, said in one line naming it: the bytes
// kept are no shorter file, and a sync that failed on it would fail on it every time after.
std::int64_t SyncDirHttp::hashPartialFile(const zu::DataFolder& folder, const SyncItem& item)
{
    md5.reset();
    const std::string name = partialPath(item).filename();
    const std::optional<zu::EntryInfo> info = zu::entryInfo(folder, name);
    if (!info)
        return 0;
    if (info->kind == zu::EntryKind::FILE && info->links == 1)
    {
        const FileDigest kept = feedFile(folder, name, md5, static_cast<std::uint64_t>(item.size));
        if (kept.read.outcome == zu::FileRead::FAILED)
            zu::log::dispatch(zu::log::WARN, kept.read.error + "; the download starts again");
        if (kept.read)
            return kept.fed;
    }
    md5.reset();
    removeBeside(folder, name);
    return 0;
}

void SyncDirHttp::requestFile(Poco::Net::HTTPClientSession& session, const SyncItem& item,
                              std::int64_t resumeAt)
{
    zu::log::dispatch(zu::log::INFO, zu::format("downloading: %s [%s]", item.url, item.localPath.string()));
    HTTPRequest request(HTTPRequest::HTTP_GET, Poco::URI(item.url).getPathAndQuery(), HTTPRequest::HTTP_1_1);
    request.set("Accept-Encoding", "gzip");
    request.set("User-Agent", userAgent);
    if (resumeAt > 0)
        request.set("Range", "bytes=" + std::to_string(resumeAt) + "-");
    session.sendRequest(request);
}

SyncDirHttp::FileAnswer SyncDirHttp::takeFileAnswer(const HTTPResponse& response, const SyncItem& item,
                                                    std::int64_t resumeAt, const zu::DataFolder& folder)
{
    const fs::path partial = partialPath(item);
    switch (response.getStatus())
    {
    case HTTPResponse::HTTP_PARTIAL_CONTENT:
        if (resumeAt == 0 || !rangeStartsAt(response, resumeAt))
            throw std::runtime_error("network error: unexpected partial answer for " + item.url);
        // The bytes kept from the earlier attempt count as written.
        advance(resumeAt);
        return FileAnswer::Append;
    case HTTPResponse::HTTP_OK:
        md5.reset();
        return FileAnswer::Restart;
    case HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE:
        if (resumeAt > 0 && Poco::DigestEngine::digestToHex(md5.digest()) == item.md5)
        {
            renameBeside(folder, partial.filename(), item.localPath.filename(), partial);
            advance(resumeAt);
            return FileAnswer::Complete;
        }
        // The local copy stays: only the unusable partial file goes.
        removeBeside(folder, partial.filename());
        throw std::runtime_error("cannot resume for partial file: " + partial.string());
    default:
        throw std::runtime_error("network error: " + response.getReason());
    }
}

std::int64_t SyncDirHttp::receiveFileBody(std::istream& raw, const HTTPResponse& response,
                                          const zu::DataFolder& folder, const fs::path& partial, bool append,
                                          std::int64_t expected)
{
    PartialFile out(folder, partial, append);
    ResponseBody body(raw, response);
    // One byte past the declared size is enough to know the file is wrong.
    const std::int64_t copied = copyWithProgress(body.stream(), out, std::max<std::int64_t>(expected, 0) + 1);
    out.close();
    return copied;
}

void SyncDirHttp::placeFile(Poco::Net::HTTPClientSession& session, const SyncItem& item, std::int64_t copied,
                            std::int64_t expected, const zu::DataFolder& folder)
{
    const fs::path partial = partialPath(item);
    // A transfer that broke off keeps its partial file for the next attempt.
    if (session.networkException())
        session.networkException()->rethrow();
    if (copied < expected)
        throw std::runtime_error("network error: transfer ended early: " + item.url);
    if (Poco::DigestEngine::digestToHex(md5.digest()) != item.md5)
    {
        removeBeside(folder, partial.filename());
        throw std::runtime_error("download: checksum error: " + partial.string());
    }
    renameBeside(folder, partial.filename(), item.localPath.filename(), partial);
}

// ---- removal of unlisted files ------------------------------------------------

void SyncDirHttp::removeUnlistedFiles()
{
    std::vector<fs::path> listed;
    for (const SyncItem& item : items)
    {
        if (cancelled)
            return;
        listed.push_back(relativeOf(item).lexically_normal());
    }
    std::sort(listed.begin(), listed.end());
    // Listed and removed at their folder's descriptor: symbolic links are neither followed nor
    // removed, and a folder swapped for a link since the listing leads nowhere outside.
    const LocalFolder local(targetFolder);
    for (const fs::path& file : local.listFiles())
        if (!std::binary_search(listed.begin(), listed.end(), file))
            local.remove(file);
}

} // namespace syncdir
