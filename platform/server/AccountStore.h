#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::server
{

// The user accounts of the "/client" side, kept in one JSON file. Passwords
// are stored only as salted PBKDF2-HMAC-SHA256 hashes, session tokens only as
// SHA-256 hashes, so the file gives away no secret. All calls are thread-safe.
class AccountStore
{
public:
    static constexpr unsigned defaultIterations = 100000;

    // Loads the file when it exists; throws when it exists but cannot be read.
    explicit AccountStore(std::string path, unsigned iterations = defaultIterations);

    // 0 when the account was created, else the protocol's bits (name taken,
    // e-mail taken, e-mail invalid).
    std::uint32_t registerUser(const std::string& email, const std::string& userName,
                               const std::string& password);
    // A new session token, or empty when the name or password is wrong.
    std::string login(const std::string& userName, const std::string& password);
    // Ends the token's session; an unknown token is already logged out.
    void logout(const std::string& token);
    bool isSessionValid(const std::string& token) const;

    static bool isValidEmail(const std::string& email);

    // After this many failed logins for one name, each further failure makes
    // the name wait failureDelay(failures) before a password is tried again.
    static constexpr unsigned freeFailures = 3;
    static constexpr std::chrono::milliseconds maxFailureDelay{60000};
    static std::chrono::milliseconds failureDelay(unsigned failures);

private:
    struct Account
    {
        std::string userName;
        std::string email;
        std::string salt;
        unsigned iterations = 0;
        std::string hash;
    };
    struct Session
    {
        std::string userName;
        std::string tokenHash;
    };

    void load();
    // Written beside the file and renamed over it, user-readable only.
    void save() const;
    const Account* findByName(const std::string& userName) const;
    bool emailInUse(const std::string& email) const;
    void noteFailure(const std::string& key);

    using Clock = std::chrono::steady_clock;
    struct Failures
    {
        unsigned count = 0;
        Clock::time_point until;
    };
    static constexpr std::size_t maxTrackedNames = 10000;

    const std::string path;
    const unsigned iterations;
    mutable std::mutex mutex;
    std::vector<Account> accounts;
    std::vector<Session> sessions;
    // Failed logins by folded user name.
    std::map<std::string, Failures> failures;
};

} // namespace corvane::server
