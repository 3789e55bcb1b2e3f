#pragma once

#include "platform/server/SyncBundle.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <memory>

namespace corvane::server
{

// Answers "/sync/manifest.json", "/sync/stream.bin" (byte ranges of the stream
// file) and "/sync/content/<path>" (one file, gzip when accepted, resumable).
class SyncRequestHandler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit SyncRequestHandler(std::shared_ptr<const SyncBundle> bundle);

    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override;

    static const char* prefix;
    // What clients synchronise from: the manifest's path on this server.
    static std::string manifestPath();

private:
    void serveManifest(const Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void serveStream(const Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void serveFile(const PublishedFile& file, const Poco::Net::HTTPServerRequest& request,
                   Poco::Net::HTTPServerResponse& response);

    std::shared_ptr<const SyncBundle> bundle;
};

class SyncRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit SyncRequestHandlerFactory(std::shared_ptr<const SyncBundle> bundle);

    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

private:
    std::shared_ptr<const SyncBundle> bundle;
};

} // namespace corvane::server
