#pragma once

#include "zu/ConfinedOpen.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvane::server
{

// One published file: its place in the stream file and what the manifest says of it.
struct PublishedFile
{
    std::string path; // relative, "/"-separated
    std::int64_t size = 0;
    std::string md5;
    std::int64_t offset = 0; // of its stored form in the stream file
    std::int64_t zsize = -1; // length of its gzip member, -1 when stored plain

    bool compressed() const { return zsize >= 1; }
    std::int64_t storedSize() const { return compressed() ? zsize : size; }
};

// A snapshot of the bundle folder taken at start: every regular file whose real path lies below it,
// in byte order of their paths, with its MD5, concatenated into one stream file in the work folder
// (compressible files as one gzip member each). Later changes to the folder do
// not reach clients until the server starts again, so manifest and bytes agree.
class SyncBundle
{
public:
    // betweenPieces is called before each file found and each piece read, and may throw to stop
    // the snapshot there (the server told to end during its start-up): a stream file not whole is
    // removed.
    SyncBundle(const std::string& bundleDir, const zu::DataFolder& workFolder, bool perFile,
               const std::function<void()>& betweenPieces = {});

    const std::vector<PublishedFile>& files() const { return published; }
    const PublishedFile* find(const std::string& path) const;

    const std::string& manifestText() const { return manifest; }
    // The manifest as one gzip member, for clients that accept gzip.
    const std::string& manifestGzip() const { return manifestCompressed; }
    std::int64_t streamSize() const { return streamLength; }
    // length bytes of the stream file from offset, read through the descriptor opened once the
    // file was written; fewer only when the file gives fewer.
    std::string readStored(std::int64_t offset, std::size_t length) const;
    bool perFile() const { return perFileOnly; }
    const std::string& lastUpdate() const { return version; }

    static const char* manifestName;
    static const char* streamName;
    static const char* contentFolder;

private:
    void collect(const zu::DataFolder& folder, const std::string& prefix,
                 const std::function<void()>& betweenPieces);
    void writeStream(const zu::DataFolder& workFolder, const std::function<void()>& betweenPieces);
    void buildManifest();

    std::vector<PublishedFile> published;
    std::map<std::string, std::size_t> byPath;
    zu::DataFolder bundle;
    std::string manifest;
    std::string manifestCompressed;
    // Read at offsets by every request at once, which leaves it as it is.
    mutable zu::ConfinedFile stream;
    std::string streamShown;
    std::int64_t streamLength = 0;
    bool perFileOnly;
    std::string version;
};

} // namespace corvane::server
