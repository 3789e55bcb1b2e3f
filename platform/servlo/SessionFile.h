#pragma once

#include <string>

namespace servlo::detail
{

// A remembered login: the user's name and the server's opaque session token.
struct RememberedLogin
{
    std::string userName;
    std::string token;

    bool empty() const { return token.empty(); }
    void clear();
};

// The file lives in the library's data folder, readable by the user alone.
std::string sessionFilePath(const std::string& dataPath);
// False (login left empty) when the file is missing or unreadable.
bool readSessionFile(const std::string& path, RememberedLogin& login);
bool writeSessionFile(const std::string& path, const RememberedLogin& login);
void removeSessionFile(const std::string& path);

// One line per request in the log folder: time, request, code and reason.
void appendRequestLog(const std::string& logPath, const std::string& line);

} // namespace servlo::detail
