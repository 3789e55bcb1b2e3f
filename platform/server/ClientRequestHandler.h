#pragma once

#include "platform/server/ClientService.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <memory>

namespace corvane::server
{

// Answers POST "/client": the JSON request body goes to the service, its
// answer comes back as JSON with HTTP 200.
class ClientRequestHandler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit ClientRequestHandler(std::shared_ptr<ClientService> service);

    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override;

    static const char* prefix;
    // Machine descriptions are tens of kilobytes; far more is not a client of ours.
    static constexpr std::streamsize maxRequestBytes = 1024 * 1024;

private:
    std::shared_ptr<ClientService> service;
};

class ClientRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit ClientRequestHandlerFactory(std::shared_ptr<ClientService> service);

    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

private:
    std::shared_ptr<ClientService> service;
};

} // namespace corvane::server
