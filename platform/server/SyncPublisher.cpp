#include "platform/server/SyncPublisher.h"

#include "platform/server/SyncRequestHandler.h"

#include <filesystem>
#include <stdexcept>

namespace corvane::server
{

SyncPublisher::SyncPublisher(const ServerOptions& options)
{
    if (options.workDir.empty())
    {
        scratch = std::make_unique<zu::ScratchFolder>(
            zu::DataFolder::openFolder(std::filesystem::temp_directory_path().string()), "corvane_server");
        if (!*scratch)
            throw std::runtime_error("cannot create a temporary folder for the stream file");
        workFolder = scratch->folder();
    }
    else
    {
        workFolder = zu::DataFolder::createFolder(options.workDir);
        if (!workFolder)
            throw std::runtime_error("cannot create the work folder " + options.workDir);
    }
    published = std::make_shared<SyncBundle>(options.bundleDir, workFolder, options.perFile);
}

SyncPublisher::~SyncPublisher() = default;

Poco::Net::HTTPRequestHandlerFactory::Ptr SyncPublisher::factory() const
{
    return new SyncRequestHandlerFactory(published);
}

} // namespace corvane::server
