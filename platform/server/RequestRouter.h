#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <string>
#include <utility>
#include <vector>

namespace corvane::server
{

// Hands each request to the factory of the longest matching path prefix
// ("/sync" matches "/sync" and "/sync/..."); anything else gets 404.
class RequestRouter : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    void addRoute(const std::string& prefix, Poco::Net::HTTPRequestHandlerFactory::Ptr factory);

    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

    static bool matches(const std::string& prefix, const std::string& path);

private:
    std::vector<std::pair<std::string, Poco::Net::HTTPRequestHandlerFactory::Ptr>> routes;
};

} // namespace corvane::server
