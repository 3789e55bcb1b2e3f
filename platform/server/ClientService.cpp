/*
 * Turns the text of one JSON request into one JSON answer. handle parses the text, picks a private
 * method by the "request" field and converts exceptions into answers, so those methods may simply
 * throw on a malformed field. Accounts and sessions live in the AccountStore; the service's own
 * settings are const after construction, so concurrent requests share no changing state here.
 * Version comparison and the machine description are static and need no store.
 */
#include "platform/server/ClientService.h"

#include "platform/server/UserNames.h"
#include "platform/servlo/Status.h"

#include <Poco/DigestEngine.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <Poco/SHA1Engine.h>
#include <charconv>
#include <sstream>

namespace corvane::server
{

namespace
{

Poco::JSON::Object::Ptr answer(std::uint32_t code, const std::string& message)
{
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object;
    object->set("code", code);
    object->set("message", message);
    return object;
}

Poco::JSON::Object::Ptr success()
{
    return answer(servlo::Success, "");
}

Poco::JSON::Object::Ptr badRequest(const std::string& why)
{
    return answer(servlo::ServerError, why);
}

// A missing field reads as empty; any other type than text is a malformed
// request, never a number or object turned into text.
std::string text(const Poco::JSON::Object& request, const char* key)
{
    if (!request.has(key))
        return std::string();
    const Poco::Dynamic::Var value = request.get(key);
    if (!value.isString())
        throw Poco::DataFormatException(std::string("\"") + key + "\" is not text");
    return value.extract<std::string>();
}

// Numeric parts of a dotted version; false when a part is not a number.
bool versionParts(const std::string& version, std::vector<unsigned long>& parts)
{
    std::size_t begin = 0;
    // The bound is inclusive so that an empty last part is still visited: "2." and an empty
    // version both reach a part without digits and fail, instead of passing as shorter versions.
    while (begin <= version.size())
    {
        const std::size_t end = std::min(version.find('.', begin), version.size());
        unsigned long value = 0;
        const char* first = version.data() + begin;
        const char* last = version.data() + end;
        const auto [stop, error] = std::from_chars(first, last, value);
        // stop has to reach the end of the part, otherwise "3-beta" would be read as 3.
        if (first == last || error != std::errc() || stop != last)
            return false;
        parts.push_back(value);
        begin = end + 1;
    }
    return true;
}

// Flattens a JSON value to text: null becomes an empty string and booleans become words. Callers
// have to sort out objects and arrays first.
std::string scalarText(const Poco::Dynamic::Var& value)
{
    if (value.isEmpty())
        return "";
    if (value.isBoolean())
        return value.extract<bool>() ? "true" : "false";
    return value.convert<std::string>();
}

} // namespace

ClientService::ClientService(AccountStore& accounts, std::string minClientVersion,
                             std::vector<std::string> syncUrls)
    : accounts(accounts), minClientVersion(std::move(minClientVersion)), syncUrls(std::move(syncUrls))
{
}

bool ClientService::isOutdated(const std::string& version, const std::string& minimum)
{
    std::vector<unsigned long> have;
    std::vector<unsigned long> need;
    // A minimum that cannot be read turns no client away, whereas a client version that cannot be
    // read counts as outdated.
    if (!versionParts(minimum, need))
        return false;
    if (!versionParts(version, have))
        return true;
    // Both lists are padded with zeros to one length, since a shorter vector would otherwise
    // compare as less: "2.0" equals "2.0.0". Parts compare as numbers, so "1.10" is above "1.9".
    have.resize(std::max(have.size(), need.size()), 0);
    need.resize(have.size(), 0);
    return have < need;
}

// Fills description as it goes, so after false it may hold some of the client's keys and should be
// dropped.
bool ClientService::describeDevice(const std::string& clientText, Poco::JSON::Object& description)
{
    Poco::JSON::Object::Ptr client;
    try
    {
        Poco::JSON::Parser parser;
        client = parser.parse(clientText).extract<Poco::JSON::Object::Ptr>();
    }
    catch (const Poco::Exception&)
    {
        return false;
    }
    if (!client)
        return false;
    for (const auto& [key, value] : *client)
    {
        // Only one level is accepted; a nested object or array ends the whole description rather
        // than being skipped.
        if (value.type() == typeid(Poco::JSON::Object::Ptr) || value.type() == typeid(Poco::JSON::Array::Ptr))
            return false;
        description.set(key, scalarText(value));
    }
    // The server's own keys: an id that stays the same for the same description.
    std::ostringstream canonical;
    // The digest covers the parsed object written out again, so white space in the client's text
    // does not change the id. Any changed value does. The first 16 hex digits, 64 bits of the
    // SHA-1, are kept.
    client->stringify(canonical);
    Poco::SHA1Engine digest;
    digest.update(canonical.str());
    // Set after the loop, so these values replace any the client sent under the same keys.
    description.set("device/id", Poco::DigestEngine::digestToHex(digest.digest()).substr(0, 16));
    description.set("server/not_supported", std::string("false"));
    return true;
}

Poco::JSON::Object::Ptr ClientService::handle(const std::string& requestText,
                                              const std::string& clientAddress)
{
    Poco::JSON::Object::Ptr request;
    try
    {
        Poco::JSON::Parser parser;
        request = parser.parse(requestText).extract<Poco::JSON::Object::Ptr>();
    }
    catch (const Poco::Exception&)
    {
        // Text that does not parse and valid JSON of another kind, such as an array, both end
        // here, the latter through the failed extract.
        return badRequest("The request is not a JSON object");
    }
    if (!request)
        return badRequest("The request is not a JSON object");
    try
    {
        const std::string kind = text(*request, "request");
        if (kind == "handshake")
            return handshake(*request);
        if (kind == "login")
            return login(*request, clientAddress);
        if (kind == "logout")
            return logout(*request);
        if (kind == "register")
            return registerUser(*request, clientAddress);
        if (kind == "device_info")
            return deviceInfo(*request);
        return badRequest("Unknown request: " + kind);
    }
    catch (const Poco::Exception& e)
    {
        return badRequest("Malformed request: " + e.displayText());
    }
    catch (const std::exception& e)
    {
        return answer(servlo::ServerError,
                      std::string("The server cannot complete the request: ") + e.what());
    }
}

Poco::JSON::Object::Ptr ClientService::handshake(const Poco::JSON::Object& request)
{
    // A missing version reads as empty and so counts as outdated, provided the configured minimum
    // is readable.
    const std::string version = text(request, "version");
    if (isOutdated(version, minClientVersion))
        return answer(servlo::OutdatedVersion,
                      "Client version " + version + " is older than the required " + minClientVersion);
    Poco::JSON::Array::Ptr urls = new Poco::JSON::Array;
    for (const std::string& url : syncUrls)
        urls->add(url);
    Poco::JSON::Object::Ptr reply = success();
    reply->set("server_version", std::string(serverVersion));
    reply->set("sync_urls", urls);
    return reply;
}

Poco::JSON::Object::Ptr ClientService::login(const Poco::JSON::Object& request,
                                             const std::string& clientAddress)
{
    AccountStore::LoginRefusal refusal = AccountStore::LoginRefusal::None;
    // The refusal reason comes back through the pointer, and an empty token means no session was
    // opened. A forced wait has the same code as a wrong password; only the message differs.
    const std::string token =
        accounts.login(text(request, "user"), text(request, "password"), clientAddress, &refusal);
    // Told apart so the owner knows to try again; either way nothing about the password is said.
    if (refusal == AccountStore::LoginRefusal::MustWait)
        return answer(servlo::InvalidCredentials,
                      "Too many failed logins for this name or address; try again later");
    if (token.empty())
        return answer(servlo::InvalidCredentials, "Invalid user name or password");
    Poco::JSON::Object::Ptr reply = success();
    reply->set("token", token);
    return reply;
}

Poco::JSON::Object::Ptr ClientService::logout(const Poco::JSON::Object& request)
{
    accounts.logout(text(request, "token"));
    return success();
}

Poco::JSON::Object::Ptr ClientService::registerUser(const Poco::JSON::Object& request,
                                                    const std::string& clientAddress)
{
    const std::string userName = text(request, "user");
    // The checks run from general to specific and stop at the first failure, so the store is asked
    // only about names that passed all of them.
    if (userName.empty() || text(request, "password").empty())
        return badRequest("A user name and a password are required");
    if (!isValidUserName(userName))
        return badRequest("A user name has 1 to " + std::to_string(maxUserNameLength) +
                          " characters, none of them control or invisible characters");
    if (hasOuterWhiteSpace(userName))
        return badRequest("A user name neither starts nor ends with white space");
    if (!hasVisibleLetterOrDigit(userName))
        return badRequest("A user name has at least one visible letter or digit");
    const std::uint32_t found =
        accounts.registerUser(text(request, "email"), userName, text(request, "password"), clientAddress);
    if (found == 0)
        return success();
    // LookAlikeName affects the wording only and is masked out of the code sent to the client. The
    // look-alike text takes precedence over the plain "taken" one, so a name is never reported
    // twice.
    const std::uint32_t problems = found & ~AccountStore::LookAlikeName;
    std::string message = "Registration refused:";
    if (found & AccountStore::LookAlikeName)
        message += " the user name looks like a taken one;";
    else if (problems & servlo::UserNameTaken)
        message += " the user name is taken;";
    if (problems & servlo::EmailTaken)
        message += " the e-mail address is taken;";
    if (problems & servlo::InvalidEmail)
        message += " the e-mail address is invalid;";
    // Each reason ends in a semicolon; this drops the last one. A taken name and address give
    // "Registration refused: the user name is taken; the e-mail address is taken".
    message.pop_back();
    return answer(problems, message);
}

Poco::JSON::Object::Ptr ClientService::deviceInfo(const Poco::JSON::Object& request)
{
    Poco::JSON::Object::Ptr description = new Poco::JSON::Object;
    // "system_info" arrives as JSON text inside a JSON string, so it is parsed a second time here,
    // but goes back as a real object.
    if (!describeDevice(text(request, "system_info"), *description))
        return badRequest("The machine description is not a flat JSON object");
    Poco::JSON::Object::Ptr reply = success();
    reply->set("system_info", description);
    return reply;
}

} // namespace corvane::server
