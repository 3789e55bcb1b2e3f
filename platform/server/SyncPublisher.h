#pragma once

#include "platform/server/ServerOptions.h"
#include "platform/server/SyncBundle.h"

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <functional>
#include <memory>
#include <string>

namespace corvane::server
{

// The "/sync" service: takes the bundle snapshot at start and serves it. Without a work folder
// given, the stream file is written in a folder of its own in the temporary folder, which is
// removed as soon as the file is open (the file is read through that descriptor); work folders
// that servers killed before that point left there are removed first.
class SyncPublisher
{
public:
    // betweenPieces may throw to stop the snapshot (SyncBundle), the work folder in the temporary
    // folder removed.
    explicit SyncPublisher(const ServerOptions& options, const std::function<void()>& betweenPieces = {});

    Poco::Net::HTTPRequestHandlerFactory::Ptr factory() const;
    const SyncBundle& bundle() const { return *published; }

private:
    std::shared_ptr<const SyncBundle> published;
};

} // namespace corvane::server
