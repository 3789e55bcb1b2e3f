#pragma once

#include "platform/servlo/Credentials.h"
#include "platform/servlo/Services.h"
#include "platform/servlo/Status.h"

#include <Poco/JSON/Object.h>
#include <string>

namespace servlo::detail
{

// A request as a flat JSON object of strings. Written by hand rather than
// through a JSON library so the text holding a password can be wiped.
class RequestBody
{
public:
    explicit RequestBody(const char* request);
    ~RequestBody();
    RequestBody(const RequestBody&) = delete;
    RequestBody& operator=(const RequestBody&) = delete;

    void add(const char* key, const std::string& value);
    std::string text() const { return body + "}"; }
    const std::string& request() const { return name; }

private:
    std::string name;
    std::string body;
};

// Where and how requests travel.
struct Connection
{
    // The trusted authorities, PEM; empty means no usable bundle.
    std::string authorities;
    Proxy proxy;
    Timeouts timeouts;
};

// The server's reply: its status, and the whole answer object when the
// transfer succeeded (null otherwise).
struct Answer
{
    Status status;
    Poco::JSON::Object::Ptr object;
};

// Posts the body to the HTTPS URL. Transport, time-out and certificate
// failures, HTTP errors and unreadable answers all give NetworkError.
Answer exchange(const Connection& connection, const std::string& url, const RequestBody& body);

// Makes the process ready for TLS; safe to call more than once.
void initializeTls();

// Reads a PEM bundle; false (authorities left empty, reason naming the file
// and why) unless it holds at least one certificate. Kept in memory, so a
// later change of the file cannot change whom the library trusts.
bool readAuthorities(const std::string& path, std::string& authorities, std::string& reason);

} // namespace servlo::detail
