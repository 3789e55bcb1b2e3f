#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace syncdir
{

// One file the manifest lists.
struct SyncItem
{
    std::string url;                 // per-file download URL (base URL plus the entry's path)
    std::filesystem::path localPath; // target folder plus the entry's path
    std::string md5;                 // lower-case hex, empty when the entry has none
    std::int64_t size = -1;          // uncompressed
    std::int64_t zsize = -1;         // gzip member length in the stream file, -1 when plain
    bool upToDate = false;
    bool compressed = false; // zsize >= 1

    std::int64_t downloadSize() const { return compressed ? zsize : size; }
};

// Outcome codes of connect, check and sync (SyncStatus::code, SyncResult::code).
constexpr int codeSucceeded = 0;
constexpr int codeCancelled = 1;
constexpr int codeFailed = -1;

// Result of connect and check.
struct SyncStatus
{
    int code = codeSucceeded;
    std::string message;
    std::string source;
    std::string target;
    std::string lastUpdate;
    int fileCount = 0;
    std::int64_t bytesNeeded = 0;
    std::int64_t totalBytes = 0;
};

// Result of sync.
struct SyncResult
{
    int code = codeSucceeded;
    std::string message;
};

// Live counters of a synchronisation; its owner changes and copies it under a lock.
struct SyncProgress
{
    std::int64_t totalBytes = 0;
    std::int64_t totalWritten = 0;
    std::int64_t bytesNeeded = 0;
    std::int64_t downloadedEstimate = 0;
    std::int64_t fileSize = 0;
    std::int64_t fileWritten = 0;
    int fileCount = 0;
    float totalProgress = 0.0f;
    float fileProgress = 0.0f;
    std::string currentPath;

    void reset();
    void beginFile(const SyncItem& item);
    void advance(std::int64_t bytes);
};

// Keeps a local folder identical to the file set a server publishes.
// Call order: connect (code 0 required), check, sync; cancel, isCancelled and
// progress may come from another thread at any time.
class SyncDir
{
public:
    virtual ~SyncDir() = default;
    virtual SyncStatus connect() = 0;
    virtual SyncStatus check() = 0;
    virtual SyncResult sync() = 0;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
    virtual SyncProgress progress() const = 0;
};

// source: the manifest's "http://" URL; target: a "file://" URL of the local
// folder ending with "/". None for another scheme, an unreadable URL or a
// target that is not an absolute folder.
std::unique_ptr<SyncDir> createSyncDir(const std::string& source, const std::string& target);

} // namespace syncdir
