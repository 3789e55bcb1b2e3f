#pragma once

#include "syncdir/src/SyncDir.h"
#include "syncdir/src/WatchedSocket.h"
#include "zu/ConfinedOpen.h"

#include <Poco/MD5Engine.h>
#include <Poco/URI.h>
#include <atomic>
#include <exception>
#include <filesystem>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace Poco::Net
{
class HTTPClientSession;
class HTTPResponse;
} // namespace Poco::Net

namespace zu
{
class JsonValue;
}

namespace syncdir
{

class LocalFolder;
class PartialFile;

namespace detail
{

// A file received in stream mode does not match its MD5.
class ChecksumError : public std::exception
{
public:
    ChecksumError(const std::string& expected, const std::string& computed, const std::string& localPath);
    const char* what() const noexcept override { return text.c_str(); }

private:
    std::string text;
};

} // namespace detail

// A run of consecutive needed entries of the stream file: [start, end).
struct StreamRange
{
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::vector<const SyncItem*> items;
};

// Synchronisation over HTTP: a JSON manifest, then byte ranges of the server's
// stream file or one request per file with resumable partial files.
class SyncDirHttp : public SyncDir
{
public:
    SyncDirHttp() = default;

    bool init(const std::string& source, const std::string& target);

    SyncStatus connect() override;
    SyncStatus check() override;
    SyncResult sync() override;
    // Ends the transfer under way within a second, whatever the server does.
    void cancel() override;
    bool isCancelled() const override;
    // Before connect; tests shorten them.
    void setTransferLimits(const TransferLimits& limits);
    SyncProgress progress() const override;

    const std::vector<SyncItem>& syncItems() const { return items; }
    const std::string& streamFilePath() const { return streamPath; }

    // Every maximal run of consecutive entries not up to date, in manifest order.
    // A run of empty files gives a range of length 0, which needs no request.
    static std::vector<StreamRange> buildStreamRanges(const std::vector<SyncItem>& items);

    // Where a file is received before it replaces the local copy: the local path, ".", md5.
    static std::filesystem::path partialPath(const SyncItem& item);

    // Largest manifest body accepted.
    static const std::size_t maxManifestBytes;

    // What connect does with the fetched text: parses and checks the manifest and lists its
    // entries as items. Raises std::runtime_error with the text connect reports.
    void readManifest(const std::string& text);
    // Receives the entries of one range from the bytes of the stream file read from its start,
    // each verified by its MD5 before it replaces the local file. Raises on the first bad entry.
    void readRange(std::istream& body, const StreamRange& range);

private:
    std::unique_ptr<Poco::Net::HTTPClientSession> openSession() const;

    // The steps of connect; a refused manifest raises with the text connect reports.
    std::string fetchManifest();
    static zu::JsonValue parseManifestJson(const std::string& text);
    // Checks the parsed manifest and lists its entries as items, counted in the status.
    void validateManifest(const zu::JsonValue& doc);
    Poco::URI baseUrl(const zu::JsonValue& doc, const std::string& manifestFolder) const;
    SyncItem readEntry(const zu::JsonValue& entry, const Poco::URI& base) const;

    // The steps of sync: the counters, then the download in the manifest's mode.
    void startProgress();
    void download();

    void syncFromStream();
    void downloadRange(Poco::Net::HTTPClientSession& session, const StreamRange& range);
    std::istream& requestRange(Poco::Net::HTTPClientSession& session, const StreamRange& range,
                               Poco::Net::HTTPResponse& response);
    void receiveItem(std::istream& data, const SyncItem& item);

    // How an answer to a file request goes on with the partial file.
    enum class FileAnswer
    {
        Append,  // the rest of the file, after the partial content
        Restart, // the whole file: the partial content is replaced
        Complete // the partial file already was the whole file, now in place
    };

    void syncPerFile();
    // The steps of one file's download, in order; folder is the one holding the item's file.
    void downloadFile(Poco::Net::HTTPClientSession& session, const SyncItem& item,
                      const zu::DataFolder& folder);
    std::int64_t hashPartialFile(const zu::DataFolder& folder, const SyncItem& item);
    void requestFile(Poco::Net::HTTPClientSession& session, const SyncItem& item, std::int64_t resumeAt);
    FileAnswer takeFileAnswer(const Poco::Net::HTTPResponse& response, const SyncItem& item,
                              std::int64_t resumeAt, const zu::DataFolder& folder);
    std::int64_t receiveFileBody(std::istream& raw, const Poco::Net::HTTPResponse& response,
                                 const zu::DataFolder& folder, const std::filesystem::path& partial,
                                 bool append, std::int64_t expected);
    void placeFile(Poco::Net::HTTPClientSession& session, const SyncItem& item, std::int64_t copied,
                   std::int64_t expected, const zu::DataFolder& folder);
    std::int64_t copyWithProgress(std::istream& in, PartialFile& out, std::int64_t limit);

    void removeUnlistedFiles();

    // The item's path below the target folder, and the folder holding its file, made as needed.
    std::filesystem::path relativeOf(const SyncItem& item) const;
    zu::DataFolder folderFor(const SyncItem& item) const;
    std::string fileMd5(const LocalFolder& local, const SyncItem& item);
    void beginFile(const SyncItem& item);
    void advance(std::int64_t bytes);

    const std::string defaultBase = "content/";
    std::vector<SyncItem> items;
    std::filesystem::path targetFolder;
    mutable std::mutex progressLock;
    SyncProgress progressRecord;
    SyncStatus status;
    bool connected = false; // the last connect succeeded
    Poco::URI sourceUri;
    std::atomic<bool> cancelled{false};
    TransferLimits transferLimits;
    Poco::MD5Engine md5;
    std::string streamPath;
};

} // namespace syncdir
