/*
 * Turns a folder into what the sync service sends: it lists the files, sorts them, copies them one
 * after another into a stream file while measuring and hashing them, and last describes them in a
 * manifest. The constructor runs these steps in that order, since each builds on what the one
 * before left in the list of published files. Afterwards requests only look up entries and read
 * the open stream file. The stream file is written in per-file mode too, because single files are
 * also read from it.
 */
#include "platform/server/SyncBundle.h"

#include "zu/FileRead.h"
#include "zu/FileWrite.h"
#include "zu/FolderEntries.h"
#include "zu/Json.h"

#include <Poco/DeflatingStream.h>
#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace corvane::server
{

const char* SyncBundle::manifestName = "manifest.json";
const char* SyncBundle::streamName = "stream.bin";
const char* SyncBundle::contentFolder = "content";

namespace
{

// The bundle and the stream file are the server's own: every file is published whatever its size.
constexpr std::uint64_t anySize = std::numeric_limits<std::uint64_t>::max();

using Consumer = std::function<void(const char* data, std::size_t size)>;

// Formats that are compressed already; gzip would only cost time.
bool isCompressedFormat(const std::string& path)
{
    static const char* const extensions[] = {".ogv", ".ogg", ".png", ".jpg", ".jpeg",
                                             ".gz",  ".zip", ".mp4", ".webm"};
    // Only the last extension counts, in either case: "a.tar.gz" gives ".gz" and "B.PNG" gives
    // ".png".
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(std::begin(extensions), std::end(extensions), extension) != std::end(extensions);
}

// Worth storing compressed only when it saves at least a tenth.
bool worthCompressing(std::int64_t size, std::int64_t zsize)
{
    // For 1000 bytes the limit is 900: a gzip member of 899 bytes is kept, one of 900 is not. An
    // empty file has the limit 0 and is thus stored plain.
    return zsize > 0 && zsize < size - size / 10;
}

// Hands the whole file to use, returning its size; the MD5 engine sees every byte.
std::int64_t readSource(zu::ConfinedFile& source, const std::string& shown, Poco::MD5Engine& md5,
                        const Consumer& use, const std::function<void()>& betweenPieces)
{
    // Counted from the bytes handed over, not from a size the file reports, so size, MD5 and
    // stored bytes all describe the same reading.
    std::int64_t total = 0;
    const zu::FileRead read = zu::readPieces(source, shown, {anySize, betweenPieces},
                                             [&](const char* data, std::size_t size)
                                             {
                                                 md5.update(data, size);
                                                 use(data, size);
                                                 total += static_cast<std::int64_t>(size);
                                             });
    if (!read)
        throw std::runtime_error(read.error.empty() ? "cannot read " + shown : read.error);
    return total;
}

std::string gzipText(const std::string& text)
{
    std::ostringstream out;
    Poco::DeflatingOutputStream gzip(out, Poco::DeflatingStreamBuf::STREAM_GZIP);
    gzip.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing writes the last deflated data and the gzip trailer; text taken from out before that
    // would be cut short.
    gzip.close();
    return out.str();
}

} // namespace

SyncBundle::SyncBundle(const std::string& bundleDir, const zu::DataFolder& workFolder, bool perFile,
                       const std::function<void()>& betweenPieces)
    : bundle(zu::DataFolder::openFolder(bundleDir)), perFileOnly(perFile)
{
    if (!bundle)
        throw std::runtime_error("bundle folder not found: " + bundleDir);
    collect(bundle, "", betweenPieces);
    // This order fixes the offsets, the manifest and the data version, so none of them depends on
    // the order in which the folder was listed.
    std::sort(published.begin(), published.end(),
              [](const PublishedFile& a, const PublishedFile& b) { return a.path < b.path; });
    // The map holds indexes into the sorted list, so it can be filled only after the sort, and the
    // list must keep its order from here on.
    for (std::size_t i = 0; i < published.size(); ++i)
        byPath[published[i].path] = i;
    writeStream(workFolder, betweenPieces);
    buildManifest();
}

// The pointer leads into the published list, so it is good only as long as the bundle lives; it is
// null for a path that was not published.
const PublishedFile* SyncBundle::find(const std::string& path) const
{
    const auto it = byPath.find(path);
    return it == byPath.end() ? nullptr : &published[it->second];
}

// Walks the folders depth first and records paths only; writeStream fills in the rest. Below
// "config" the prefix is "config/", so "a.json" there becomes "config/a.json". Paths count from
// the bundle's root, which is why files are opened from bundle and not from folder.
void SyncBundle::collect(const zu::DataFolder& folder, const std::string& prefix,
                         const std::function<void()>& betweenPieces)
{
    for (const zu::FolderEntry& entry : zu::listFolder(folder))
    {
        if (betweenPieces)
            betweenPieces();
        const std::string path = prefix + entry.name;
        if (entry.kind == zu::EntryKind::FOLDER)
        {
            collect(folder.below(entry.name), path + "/", betweenPieces);
            continue;
        }
        // A FIFO, device or socket holds no file to publish.
        if (entry.kind == zu::EntryKind::OTHER)
            continue;
        // A link may lead anywhere on this machine: only what really lies in the bundle is published.
        const zu::Confinement outcome = zu::openConfined(bundle, path).outcome;
        if (outcome != zu::Confinement::OPENED)
        {
            if (outcome == zu::Confinement::LINK_OUTSIDE)
                std::cerr << "[corvane_server] skipping " << path << ": not a file inside the bundle"
                          << std::endl;
            continue;
        }
        // Clients split paths at both separators; such a name could not arrive intact.
        if (path.find('\\') != std::string::npos)
        {
            std::cerr << "[corvane_server] skipping " << path << ": backslash in its name" << std::endl;
            continue;
        }
        PublishedFile file;
        file.path = path;
        published.push_back(file);
    }
}

// Gives each file its offset as it is written. A first file of 1000 bytes stored as a 400-byte
// gzip member gets offset 0, a second of 250 bytes stored plain gets 400, and the stream ends at
// 650.
void SyncBundle::writeStream(const zu::DataFolder& workFolder, const std::function<void()>& betweenPieces)
{
    zu::ConfinedWrite out(workFolder, streamName, zu::ConfinedWrite::REPLACE);
    const Consumer toStream = [&out](const char* data, std::size_t size) { out.write(data, size); };
    std::int64_t offset = 0;
    for (PublishedFile& file : published)
    {
        // Opened once more through the check: what is read is what was found inside the bundle.
        zu::ConfinedFile source = zu::openConfined(bundle, file.path);
        const std::string shown = bundle.path() + file.path;
        file.offset = offset;
        Poco::MD5Engine md5;
        if (!isCompressedFormat(file.path))
        {
            // Compressed in memory first: its size alone tells whether storing it so pays.
            std::ostringstream member;
            Poco::DeflatingOutputStream gzip(member, Poco::DeflatingStreamBuf::STREAM_GZIP);
            // Size and MD5 are those of the uncompressed bytes, whichever form is stored.
            file.size = readSource(
                source, shown, md5,
                [&gzip](const char* data, std::size_t size)
                { gzip.write(data, static_cast<std::streamsize>(size)); },
                betweenPieces);
            gzip.close();
            const std::string stored = member.str();
            if (worthCompressing(file.size, static_cast<std::int64_t>(stored.size())))
            {
                file.zsize = static_cast<std::int64_t>(stored.size());
                out.write(stored);
            }
        }
        if (!file.compressed())
        {
            // Files in compressed formats come here unread, the others after gzip gained too
            // little. Those have been through the MD5 engine once, so it starts afresh; size and
            // hash then come from this second reading, whose bytes are the ones stored.
            md5.reset();
            file.size = readSource(source, shown, md5, toStream, betweenPieces);
        }
        file.md5 = Poco::DigestEngine::digestToHex(md5.digest());
        offset += file.storedSize();
    }
    if (!out.commit())
        throw std::runtime_error(out.error());
    streamShown = workFolder.path() + streamName;
    stream = zu::openConfined(workFolder, streamName);
    // The offsets are right only if the file holds exactly the bytes counted, so any other length
    // stops the start.
    if (stream.outcome != zu::Confinement::OPENED || stream.size != static_cast<std::uint64_t>(offset))
        throw std::runtime_error("cannot open the stream file " + streamShown);
    streamLength = offset;
}

// Gathers the pieces in one string, so length bounds the memory used. After a read error the bytes
// that did arrive are dropped and the result is empty, which StoredBytes takes as the end of its
// input.
std::string SyncBundle::readStored(std::int64_t offset, std::size_t length) const
{
    std::string bytes;
    const zu::FileRead read = zu::readPieces(
        stream, streamShown, {anySize, {}},
        [&bytes](const char* data, std::size_t size) { bytes.append(data, size); },
        static_cast<std::uint64_t>(offset), length);
    if (!read)
    {
        std::cerr << "[corvane_server] " << read.error << std::endl;
        return std::string();
    }
    return bytes;
}

void SyncBundle::buildManifest()
{
    // The data version follows from the content: equal bundles give equal versions.
    Poco::MD5Engine content;
    zu::JsonValue doc;
    doc["version"] = 4;
    doc["compression"] = "gzip";
    if (!perFileOnly)
        doc["stream"] = streamName;
    zu::JsonValue& required = doc["files"]["required"];
    required.makeArray();
    // The manifest carries no offsets: a file starts at the sum of zsize, or of size where there
    // is no zsize, over the entries before it. The entries must therefore keep the order of the
    // stream file.
    for (const PublishedFile& file : published)
    {
        zu::JsonValue entry;
        entry["path"] = file.path;
        entry["size"] = static_cast<double>(file.size);
        entry["md5"] = file.md5;
        if (file.compressed())
            entry["zsize"] = static_cast<double>(file.zsize);
        required.push_back(entry);
        // The separators keep the fields apart: without them "a1" of size 2 and "a" of size 12
        // would add the same text before their hashes. zsize is left out, so the stored form does
        // not change the version.
        const std::string line = file.path + '\0' + std::to_string(file.size) + '\0' + file.md5 + '\n';
        content.update(line.data(), static_cast<unsigned>(line.size()));
    }
    version = Poco::DigestEngine::digestToHex(content.digest());
    // Must be set before the text is made; the gzip form is then made from that text, so both
    // carry the same version.
    doc["last_update"] = version;
    manifest = zu::serializeJson(doc, true);
    manifestCompressed = gzipText(manifest);
}

} // namespace corvane::server
