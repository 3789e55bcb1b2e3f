#include "platform/servlo/SessionFile.h"

#include "platform/servlo/Credentials.h"
#include "zu/FileRead.h"
#include "zu/FolderEntries.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Timestamp.h>
#include <sstream>

namespace servlo::detail
{

const char* const sessionFileName = "servlo-session.json";

namespace
{

// The file holds a user name of at most 64 characters and a token of some 64: about a hundred
// bytes. A file this large is no login of ours.
constexpr std::uint64_t maxSessionFileBytes = 16 * 1024;

const char* const requestLogName = "servlo.log";

// Why the read refused the file, without the file's name the error starts with.
std::string whyRefused(const zu::DataFolder& data, const zu::FileRead& read)
{
    const std::string start = "Cannot read " + data.path() + sessionFileName + ": ";
    return read.error.compare(0, start.size(), start) == 0 ? read.error.substr(start.size()) : read.error;
}

// Sets the file aside and words the log's line.
std::string skipped(const zu::DataFolder& data, const std::string& why)
{
    const std::string aside = zu::setAside(data, sessionFileName);
    return std::string("Skipped the remembered login ") + sessionFileName + ": " + why +
           (aside.empty() ? "; left where it is" : "; kept as " + aside);
}

} // namespace

void RememberedLogin::clear()
{
    userName.clear();
    wipe(token);
}

bool readSessionFile(const zu::DataFolder& data, RememberedLogin& login, std::string& note)
{
    login.clear();
    note.clear();
    zu::FileRead read = zu::readWhole(data, sessionFileName, {maxSessionFileBytes, {}, true});
    if (read.outcome == zu::FileRead::MISSING)
        return false;
    if (!read)
    {
        note = skipped(data, whyRefused(data, read));
        return false;
    }
    try
    {
        Poco::JSON::Parser parser;
        const auto object = parser.parse(read.bytes).extract<Poco::JSON::Object::Ptr>();
        login.userName = object->getValue<std::string>("user");
        login.token = object->getValue<std::string>("token");
    }
    catch (const Poco::Exception&)
    {
        login.clear();
    }
    wipe(read.bytes);
    if (login.userName.empty() || login.token.empty())
    {
        login.clear();
        note = skipped(data, "it holds no login");
        return false;
    }
    return true;
}

bool writeSessionFile(const zu::DataFolder& data, const RememberedLogin& login, std::string& reason)
{
    Poco::JSON::Object object;
    object.set("user", login.userName);
    object.set("token", login.token);
    std::ostringstream stream;
    object.stringify(stream);
    std::string text = stream.str();
    // What the next start would refuse to read is not remembered.
    if (text.size() > maxSessionFileBytes)
    {
        wipe(text);
        reason = "the login is too large to remember";
        return false;
    }
    const zu::FileWritten written = zu::writeWhole(data, sessionFileName, text, zu::Access::PRIVATE);
    wipe(text);
    reason = written.reason;
    return written.ok;
}

std::vector<std::string> removeSessionLeftovers(const zu::DataFolder& data)
{
    return zu::removeLeftoverWrites(data, sessionFileName);
}

void removeSessionFile(const zu::DataFolder& data)
{
    zu::removeEntry(data, sessionFileName);
}

zu::FileWritten appendRequestLog(const zu::DataFolder& logs, const std::string& line)
{
    const std::string stamp =
        Poco::DateTimeFormatter::format(Poco::Timestamp(), Poco::DateTimeFormat::SORTABLE_FORMAT);
    return zu::appendTo(logs, requestLogName, stamp + " " + line + "\n", zu::Access::PRIVATE);
}

} // namespace servlo::detail
