#pragma once

#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace syncdir::test
{

// A fresh folder for one test case, below the build folder.
std::filesystem::path scratchFolder();

void writeFile(const std::filesystem::path& path, const std::string& content);
std::string readFile(const std::filesystem::path& path);
std::string md5Hex(const std::string& content);
std::string gzip(const std::string& content);
// Deterministic bytes that do not compress.
std::string noise(std::size_t size, unsigned seed);
// Regular files below root, relative path -> content.
std::map<std::string, std::string> readTree(const std::filesystem::path& root);
// "file://" URL of a folder, with the trailing "/".
std::string folderUrl(const std::filesystem::path& folder);

// An in-process HTTP server on 127.0.0.1 for crafted answers. Each request goes
// to the handler; method, target and "Range" header are recorded.
class CannedServer
{
public:
    struct Request
    {
        std::string target;
        std::string range;
    };
    using Handler = std::function<void(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&)>;

    explicit CannedServer(Handler handler);
    ~CannedServer();

    std::string url(const std::string& path) const;
    int port() const { return boundPort; }
    std::vector<Request> requests() const;

    // Serves body for GET of path, honouring single "Range" requests.
    static void serveBytes(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                           const std::string& body);

private:
    friend class RecordingFactory;
    void record(const Poco::Net::HTTPServerRequest& request);

    Handler handler;
    std::unique_ptr<Poco::Net::HTTPServer> server;
    int boundPort = 0;
    mutable std::mutex lock;
    std::vector<Request> recorded;
};

} // namespace syncdir::test
