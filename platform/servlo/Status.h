#pragma once

#include <cstdint>
#include <string>

namespace servlo
{

// Bits of a status's code word; a failure may carry several of them.
enum StatusCode : std::uint32_t
{
    Success = 0,
    InvalidCredentials = 0x1,
    OutdatedVersion = 0x2,
    UserNameTaken = 0x4,
    EmailTaken = 0x8,
    InvalidEmail = 0x10,
    // Unreachable server, time-out, refused certificate, broken transfer.
    NetworkError = 0x1000,
    // The server understood the transfer but refused or failed the request.
    ServerError = 0x2000
};

// Outcome of one request. The code word comes first: callers read it as the
// status's first 32-bit member. A status is good exactly when the word is 0.
class Status
{
public:
    Status() = default;
    Status(std::uint32_t code, std::string message);

    static Status success();

    bool good() const { return code == Success; }
    bool error() const { return !good(); }
    // "OK" for success, otherwise the reason.
    std::string toString() const;

    std::uint32_t code = Success;
    std::string message;
};

} // namespace servlo
