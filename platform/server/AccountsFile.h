#pragma once

#include "zu/ConfinedOpen.h"

#include <cstdint>
#include <functional>
#include <string>

namespace corvane::server
{

// An account as the accounts file keeps it.
struct StoredAccount
{
    std::string userName;
    std::string email;
    std::string salt;
    unsigned iterations = 0;
    std::string hash;
};

// A login's session as the accounts file keeps it: the SHA-256 of its token.
struct StoredSession
{
    std::string userName;
    std::string tokenHash;
};

// Takes what the file holds, one entry at a time, in the file's order.
struct AccountsFileReader
{
    std::function<void(StoredAccount&& account)> account;
    std::function<void(StoredSession&& session)> session;
};

// Reads the accounts file name below folder: a JSON object whose "accounts" array holds objects of
// "user", "email", "salt", "iterations" (a whole number) and "hash", and whose "sessions" array
// holds objects of "user" and "token_sha256"; other members are passed over. The file goes
// through the one read in windows and each entry is handed on as soon as it is read, so the
// whole text is never held: a file at its bound costs about what it holds. False when nothing
// stands at the name; throws std::runtime_error naming the file and why when it is refused
// (larger than maxBytes among others), a read fails, or it is no accounts file ("... at byte N").
bool readAccountsFile(const zu::DataFolder& folder, const std::string& name, std::uint64_t maxBytes,
                      const AccountsFileReader& reader);

} // namespace corvane::server
