#include "platform/servlo/SessionFile.h"

#include "platform/servlo/Credentials.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Timestamp.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace servlo::detail
{

namespace
{

constexpr mode_t userOnly = S_IRUSR | S_IWUSR;

// Opens (creating when needed) with user-only permissions, also when an older
// file had wider ones.
int openPrivate(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, userOnly);
    if (fd >= 0 && ::fchmod(fd, userOnly) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void RememberedLogin::clear()
{
    userName.clear();
    wipe(token);
}

std::string sessionFilePath(const std::string& dataPath)
{
    return dataPath + "/servlo-session.json";
}

bool readSessionFile(const std::string& path, RememberedLogin& login)
{
    login.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    try
    {
        Poco::JSON::Parser parser;
        const auto object = parser.parse(text.str()).extract<Poco::JSON::Object::Ptr>();
        login.userName = object->getValue<std::string>("user");
        login.token = object->getValue<std::string>("token");
    }
    catch (const Poco::Exception&)
    {
        login.clear();
        return false;
    }
    if (login.userName.empty() || login.token.empty())
    {
        login.clear();
        return false;
    }
    return true;
}

bool writeSessionFile(const std::string& path, const RememberedLogin& login)
{
    Poco::JSON::Object object;
    object.set("user", login.userName);
    object.set("token", login.token);
    std::ostringstream text;
    object.stringify(text);

    // Written beside the old file and renamed over it, so a crash never leaves half a session.
    const std::string temporary = path + ".tmp";
    const int fd = openPrivate(temporary, O_TRUNC);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, text.str()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void removeSessionFile(const std::string& path)
{
    std::remove(path.c_str());
}

void appendRequestLog(const std::string& logPath, const std::string& line)
{
    if (logPath.empty())
        return;
    const int fd = openPrivate(logPath + "/servlo.log", O_APPEND);
    if (fd < 0)
        return;
    const std::string stamp =
        Poco::DateTimeFormatter::format(Poco::Timestamp(), Poco::DateTimeFormat::SORTABLE_FORMAT);
    writeAll(fd, stamp + " " + line + "\n");
    ::close(fd);
}

} // namespace servlo::detail
