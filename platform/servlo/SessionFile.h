#pragma once

#include "zu/ConfinedOpen.h"
#include "zu/FileWrite.h"

#include <string>
#include <vector>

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

// The remembered login's file in the library's data folder, readable by the user alone.
extern const char* const sessionFileName;

// False (login left empty) when no login was read. A file that the check refuses (a FIFO, a link
// out of the folder, one far larger than a login) or that holds no login is set aside, and note
// says so in one line for the log; the token never goes into it.
bool readSessionFile(const zu::DataFolder& data, RememberedLogin& login, std::string& note);
// Written whole or not at all; reason says why not.
bool writeSessionFile(const zu::DataFolder& data, const RememberedLogin& login, std::string& reason);
void removeSessionFile(const zu::DataFolder& data);
// Removes what writers of the file that ended before their commit left beside it (each may hold
// a token): unfinished replacements whose writer's lock is free. Nothing else of the folder. The
// full names of what went.
std::vector<std::string> removeSessionLeftovers(const zu::DataFolder& data);

// One timed line added to the log folder's request log (time, request, code and reason).
zu::FileWritten appendRequestLog(const zu::DataFolder& logs, const std::string& line);

} // namespace servlo::detail
