#include "platform/servlo/Credentials.h"

namespace servlo
{

void wipe(std::string& secret)
{
    // Volatile writes so the compiler cannot drop them as dead stores.
    volatile char* p = secret.empty() ? nullptr : &secret[0];
    for (std::size_t i = 0; i < secret.size(); ++i)
        p[i] = '\0';
    secret.clear();
    secret.shrink_to_fit();
}

Credentials::Credentials(const std::string& userName, const std::string& password)
    : user(userName), secret(password)
{
}

Credentials::~Credentials()
{
    wipe(secret);
}

} // namespace servlo
