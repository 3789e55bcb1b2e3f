/*
 * Picks the factory that makes the handler for a request, by its path alone, and answers 404
 * itself when no route fits. The routes are read without a lock, so they must all be added before
 * the server takes requests. Poco's server deletes the handlers returned here.
 */
#include "platform/server/RequestRouter.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/URI.h>

namespace corvane::server
{

namespace
{

class NotFoundHandler : public Poco::Net::HTTPRequestHandler
{
public:
    void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) override
    {
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
        response.setContentType("text/plain");
        response.send() << "not found\n";
    }
};

} // namespace

void RequestRouter::addRoute(const std::string& prefix, Poco::Net::HTTPRequestHandlerFactory::Ptr factory)
{
    routes.emplace_back(prefix, std::move(factory));
}

bool RequestRouter::matches(const std::string& prefix, const std::string& path)
{
    // A path shorter than the prefix already fails here, so the next line reads within the path:
    // "/syncing" passes this test for "/sync" but fails that one.
    if (path.compare(0, prefix.size(), prefix) != 0)
        return false;
    return path.size() == prefix.size() || path[prefix.size()] == '/';
}

Poco::Net::HTTPRequestHandler*
RequestRouter::createRequestHandler(const Poco::Net::HTTPServerRequest& request)
{
    std::string path;
    try
    {
        path = Poco::URI(request.getURI()).getPath();
    }
    catch (const Poco::Exception&)
    {
        return new NotFoundHandler;
    }
    std::pair<std::string, Poco::Net::HTTPRequestHandlerFactory::Ptr>* best = nullptr;
    // Only a strictly longer prefix replaces the best so far, so of two equal prefixes the one
    // added first wins.
    for (auto& route : routes)
        if (matches(route.first, path) && (!best || route.first.size() > best->first.size()))
            best = &route;
    if (!best)
        return new NotFoundHandler;
    return best->second->createRequestHandler(request);
}

} // namespace corvane::server
