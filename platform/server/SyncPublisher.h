#pragma once

#include "platform/server/ServerOptions.h"
#include "platform/server/SyncBundle.h"
#include "zu/FolderEntries.h"

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <memory>
#include <string>

namespace corvane::server
{

// The "/sync" service: takes the bundle snapshot at start and serves it.
// Owns the work folder of the stream file; a temporary one is removed again.
class SyncPublisher
{
public:
    explicit SyncPublisher(const ServerOptions& options);
    ~SyncPublisher();
    SyncPublisher(const SyncPublisher&) = delete;
    SyncPublisher& operator=(const SyncPublisher&) = delete;

    Poco::Net::HTTPRequestHandlerFactory::Ptr factory() const;
    const SyncBundle& bundle() const { return *published; }

private:
    // The temporary work folder, when no work folder was given.
    std::unique_ptr<zu::ScratchFolder> scratch;
    zu::DataFolder workFolder;
    std::shared_ptr<const SyncBundle> published;
};

} // namespace corvane::server
