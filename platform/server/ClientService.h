#pragma once

#include "platform/server/AccountStore.h"

#include <Poco/JSON/Object.h>
#include <string>
#include <vector>

namespace corvane::server
{

// The account side behind "/client": one JSON request object in, one JSON
// answer object out, always with "code" (the protocol's bit set, 0 = success)
// and "message".
class ClientService
{
public:
    static constexpr const char* serverVersion = "1.0";

    // syncUrls: the "/sync" addresses handed out by the handshake.
    ClientService(AccountStore& accounts, std::string minClientVersion, std::vector<std::string> syncUrls);

    // clientAddress: the host part of the client's address, which failed logins are counted by.
    Poco::JSON::Object::Ptr handle(const std::string& requestText, const std::string& clientAddress);

    // True when a dotted version ("2.0.3") is below the minimum; an unreadable one is.
    static bool isOutdated(const std::string& version, const std::string& minimum);
    // The client's flat description with the server's own keys added; false
    // when the text is not a flat JSON object.
    static bool describeDevice(const std::string& clientText, Poco::JSON::Object& description);

private:
    Poco::JSON::Object::Ptr handshake(const Poco::JSON::Object& request);
    Poco::JSON::Object::Ptr login(const Poco::JSON::Object& request, const std::string& clientAddress);
    Poco::JSON::Object::Ptr logout(const Poco::JSON::Object& request);
    Poco::JSON::Object::Ptr registerUser(const Poco::JSON::Object& request, const std::string& clientAddress);
    Poco::JSON::Object::Ptr deviceInfo(const Poco::JSON::Object& request);

    AccountStore& accounts;
    const std::string minClientVersion;
    const std::vector<std::string> syncUrls;
};

} // namespace corvane::server
