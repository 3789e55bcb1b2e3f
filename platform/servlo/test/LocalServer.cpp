/*
 * Gives tests a real server process with its own scratch folder, plus helpers for certificate
 * paths, a dead address and searching files for text. LocalServer starts the process in its
 * constructor, and the URL methods then ask that process where it listens.
 */
#include "platform/servlo/test/LocalServer.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace servlo::testing
{

ScratchDir::ScratchDir()
{
    const char* home = std::getenv("HOME");
    std::string pattern = std::string(home ? home : "/tmp") + "/scratch-XXXXXX";
    std::filesystem::create_directories(std::filesystem::path(pattern).parent_path());
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder");
    root = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root, ignored);
}

std::string ScratchDir::path(const std::string& name) const
{
    // Joining an empty name would add a trailing slash to the folder's path.
    return name.empty() ? root.string() : (root / name).string();
}

LocalServer::LocalServer(const std::string& certificate, const std::string& minClientVersion)
{
    std::filesystem::create_directories(scratch.path("bundle"));
    // Port 0 lets the system choose, so servers can run side by side. A stem such as
    // "test/foreign" selects test/foreign.pem and test/foreign.key. As the later member, process
    // is destroyed before the scratch folder it uses.
    process = std::make_unique<corvane::testing::ServerProcess>(
        scratch.path(), std::vector<std::string>{"--https-port=0", "--bundle=" + scratch.path("bundle"),
                                                 "--accounts=" + accountsFile(),
                                                 "--certificate=" + certificateFile(certificate + ".pem"),
                                                 "--private-key=" + certificateFile(certificate + ".key"),
                                                 "--min-client-version=" + minClientVersion});
}

std::string LocalServer::clientUrl(const std::string& host) const
{
    return "https://" + host + ":" + std::to_string(process->port("https")) + "/client";
}

std::string LocalServer::syncUrl() const
{
    return process->httpUrl("/sync/manifest.json");
}

std::string certificateFile(const std::string& name)
{
    return std::string(CORVANE_CERT_DIR) + "/" + name;
}

std::string unusedClientUrl()
{
    // The system picks a free port; once the socket closes nothing listens there.
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    const auto port = socket.address().port();
    socket.close();
    return "https://127.0.0.1:" + std::to_string(port) + "/client";
}

namespace
{

bool fileContains(const std::filesystem::path& file, const std::string& text)
{
    std::ifstream in(file, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return content.find(text) != std::string::npos;
}

} // namespace

// A path that does not exist makes the directory iterator throw rather than return false, so a
// mistyped path cannot pass as text not found.
bool anyFileContains(const std::string& path, const std::string& text)
{
    if (std::filesystem::is_regular_file(path))
        return fileContains(path, text);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        if (entry.is_regular_file() && fileContains(entry.path(), text))
            return true;
    return false;
}

} // namespace servlo::testing
