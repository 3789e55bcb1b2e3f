#include "platform/server/SyncPublisher.h"

#include "platform/server/SyncRequestHandler.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace corvane::server
{

namespace
{

std::string makeTemporaryFolder()
{
    std::string pattern = (fs::temp_directory_path() / "corvane_server.XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder for the stream file");
    return pattern;
}

} // namespace

SyncPublisher::SyncPublisher(const ServerOptions& options) : workDir(options.workDir)
{
    if (workDir.empty())
    {
        workDir = makeTemporaryFolder();
        temporaryWorkDir = true;
    }
    else
    {
        fs::create_directories(workDir);
    }
    try
    {
        published = std::make_shared<SyncBundle>(
            options.bundleDir, (fs::path(workDir) / SyncBundle::streamName).string(), options.perFile);
    }
    catch (...)
    {
        if (temporaryWorkDir)
        {
            std::error_code ignored;
            fs::remove_all(workDir, ignored);
        }
        throw;
    }
}

SyncPublisher::~SyncPublisher()
{
    if (temporaryWorkDir)
    {
        std::error_code ignored;
        fs::remove_all(workDir, ignored);
    }
}

Poco::Net::HTTPRequestHandlerFactory::Ptr SyncPublisher::factory() const
{
    return new SyncRequestHandlerFactory(published);
}

} // namespace corvane::server
