#pragma once

#include <string>

namespace servlo
{

// Overwrites a secret's characters before the string lets go of its memory.
void wipe(std::string& secret);

// A user name and password for one request. The password is wiped when the
// object goes away and is never written anywhere by the library.
class Credentials
{
public:
    Credentials(const std::string& userName, const std::string& password);
    Credentials(const Credentials& other) = default;
    Credentials& operator=(const Credentials& other) = default;
    ~Credentials();

    const std::string& userName() const { return user; }
    const std::string& password() const { return secret; }

private:
    std::string user;
    std::string secret;
};

// Connection through an HTTP proxy; default-constructed means a direct connection.
struct Proxy
{
    std::string host;
    unsigned short port = 0;
};

} // namespace servlo
