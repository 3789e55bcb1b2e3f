/*
 * Carries one HTTP exchange to the client service: checks the method, reads a bounded body, and
 * writes the service's JSON answer. HTTP error codes are used here only for a wrong method or an
 * oversized body; failures the service reports travel inside the JSON with status 200. The factory
 * makes a new handler for each request, and all of them share one service.
 */
#include "platform/server/ClientRequestHandler.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <array>

namespace corvane::server
{

const char* ClientRequestHandler::prefix = "/client";

namespace
{

void refuse(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status)
{
    // Status and type are set before send(), which writes the headers out and returns the stream
    // for the body.
    response.setStatusAndReason(status);
    response.setContentType("text/plain");
    response.send() << response.getReason() << "\n";
}

// Reads at most limit bytes; false when the body is longer.
bool readBody(std::istream& in, std::streamsize limit, std::string& body)
{
    std::array<char, 8192> chunk;
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0)
    {
        body.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        if (static_cast<std::streamsize>(body.size()) > limit)
            return false;
    }
    return true;
}

} // namespace

ClientRequestHandler::ClientRequestHandler(std::shared_ptr<ClientService> service)
    : service(std::move(service))
{
}

void ClientRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                         Poco::Net::HTTPServerResponse& response)
{
    if (request.getMethod() != Poco::Net::HTTPRequest::HTTP_POST)
    {
        response.set("Allow", "POST");
        refuse(response, Poco::Net::HTTPResponse::HTTP_METHOD_NOT_ALLOWED);
        return;
    }
    std::string body;
    // The declared length turns away a large body before any of it is read. A chunked request
    // declares none and reports a negative length, so readBody counts the bytes as they arrive.
    if (request.getContentLength() > maxRequestBytes || !readBody(request.stream(), maxRequestBytes, body))
    {
        refuse(response, Poco::Net::HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE);
        return;
    }
    const Poco::JSON::Object::Ptr answer = service->handle(body, request.clientAddress().host().toString());
    response.setContentType("application/json");
    // A login's answer carries its session token, which no cache on the way may keep.
    response.set("Cache-Control", "no-store");
    answer->stringify(response.send());
}

ClientRequestHandlerFactory::ClientRequestHandlerFactory(std::shared_ptr<ClientService> service)
    : service(std::move(service))
{
}

Poco::Net::HTTPRequestHandler*
ClientRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest&)
{
    // The HTTP server takes ownership of the returned handler and deletes it after the request.
    return new ClientRequestHandler(service);
}

} // namespace corvane::server
