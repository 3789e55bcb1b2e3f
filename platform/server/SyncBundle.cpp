#include "platform/server/SyncBundle.h"

#include "zu/Json.h"

#include <Poco/DeflatingStream.h>
#include <Poco/DigestEngine.h>
#include <Poco/DigestStream.h>
#include <Poco/MD5Engine.h>
#include <Poco/StreamCopier.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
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

bool isInside(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// Formats that are compressed already; gzip would only cost time.
bool isCompressedFormat(const std::string& path)
{
    static const char* const extensions[] = {".ogv", ".ogg", ".png", ".jpg", ".jpeg",
                                             ".gz",  ".zip", ".mp4", ".webm"};
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(std::begin(extensions), std::end(extensions), extension) != std::end(extensions);
}

// Worth storing compressed only when it saves at least a tenth.
bool worthCompressing(std::int64_t size, std::int64_t zsize)
{
    return zsize > 0 && zsize < size - size / 10;
}

// Copies a whole file into out (through gzip when given), returning the bytes read;
// the MD5 engine sees the uncompressed bytes.
std::int64_t copyFile(const std::string& path, std::ostream& out, Poco::MD5Engine& md5)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    Poco::DigestInputStream digesting(md5, in);
    const std::int64_t total = static_cast<std::int64_t>(Poco::StreamCopier::copyStream64(digesting, out));
    if (in.bad())
        throw std::runtime_error("cannot read " + path);
    if (!out)
        throw std::runtime_error("cannot write the stream file");
    return total;
}

std::string gzipText(const std::string& text)
{
    std::ostringstream out;
    Poco::DeflatingOutputStream gzip(out, Poco::DeflatingStreamBuf::STREAM_GZIP);
    gzip.write(text.data(), static_cast<std::streamsize>(text.size()));
    gzip.close();
    return out.str();
}

} // namespace

SyncBundle::SyncBundle(const std::string& bundleDir, const std::string& streamPath, bool perFile)
    : stream(streamPath), perFileOnly(perFile)
{
    collect(bundleDir);
    writeStream();
    buildManifest();
}

const PublishedFile* SyncBundle::find(const std::string& path) const
{
    const auto it = byPath.find(path);
    return it == byPath.end() ? nullptr : &published[it->second];
}

void SyncBundle::collect(const std::string& bundleDir)
{
    if (!fs::is_directory(bundleDir))
        throw std::runtime_error("bundle folder not found: " + bundleDir);
    const fs::path root(bundleDir);
    const fs::path realRoot = fs::canonical(root);
    for (const auto& entry : fs::recursive_directory_iterator(root))
    {
        if (!entry.is_regular_file())
            continue;
        const std::string path = entry.path().lexically_relative(root).generic_string();
        // A link may lead anywhere on this machine: only what really lies in the bundle is published.
        std::error_code error;
        const fs::path real = fs::canonical(entry.path(), error);
        if (error || !isInside(real, realRoot) || !fs::is_regular_file(real, error))
        {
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
        sources[path] = real.string();
    }
    std::sort(published.begin(), published.end(),
              [](const PublishedFile& a, const PublishedFile& b) { return a.path < b.path; });
    for (std::size_t i = 0; i < published.size(); ++i)
        byPath[published[i].path] = i;
}

void SyncBundle::writeStream()
{
    std::ofstream out(stream, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot create the stream file " + stream);
    std::int64_t offset = 0;
    for (PublishedFile& file : published)
    {
        const std::string& source = sources.at(file.path);
        file.offset = offset;
        Poco::MD5Engine md5;
        if (!isCompressedFormat(file.path))
        {
            Poco::DeflatingOutputStream gzip(out, Poco::DeflatingStreamBuf::STREAM_GZIP);
            file.size = copyFile(source, gzip, md5);
            gzip.close();
            file.zsize = static_cast<std::int64_t>(out.tellp()) - offset;
        }
        if (isCompressedFormat(file.path) || !worthCompressing(file.size, file.zsize))
        {
            out.seekp(offset);
            md5.reset();
            file.size = copyFile(source, out, md5);
            file.zsize = -1;
        }
        file.md5 = Poco::DigestEngine::digestToHex(md5.digest());
        offset += file.storedSize();
        out.seekp(offset);
    }
    out.close();
    if (!out)
        throw std::runtime_error("cannot write the stream file " + stream);
    // A gzip attempt that was rewritten plain may have left bytes past the end.
    fs::resize_file(stream, static_cast<std::uintmax_t>(offset));
    streamLength = offset;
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
    for (const PublishedFile& file : published)
    {
        zu::JsonValue entry;
        entry["path"] = file.path;
        entry["size"] = static_cast<double>(file.size);
        entry["md5"] = file.md5;
        if (file.compressed())
            entry["zsize"] = static_cast<double>(file.zsize);
        required.push_back(entry);
        const std::string line = file.path + '\0' + std::to_string(file.size) + '\0' + file.md5 + '\n';
        content.update(line.data(), static_cast<unsigned>(line.size()));
    }
    version = Poco::DigestEngine::digestToHex(content.digest());
    doc["last_update"] = version;
    manifest = zu::serializeJson(doc, true);
    manifestCompressed = gzipText(manifest);
}

} // namespace corvane::server
