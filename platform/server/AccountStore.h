#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::server
{

// The user accounts of the "/client" side, kept in one JSON file. Passwords
// are stored only as salted PBKDF2-HMAC-SHA256 hashes, session tokens only as
// SHA-256 hashes, so the file gives away no secret. All calls are thread-safe. A change that
// cannot be written to the file is undone in memory too, and the call throws.
class AccountStore
{
public:
    static constexpr unsigned defaultIterations = 100000;
    using Clock = std::chrono::steady_clock;
    // What failed logins are timed by; tests set their own.
    using Now = std::function<Clock::time_point()>;

    // Loads the file when it exists; throws when it exists but cannot be read. Temporary files a
    // killed writer left beside it are removed first.
    explicit AccountStore(std::string path, unsigned iterations = defaultIterations, Now now = Clock::now);

    // 0 when the account was created, else the protocol's bits (name taken,
    // e-mail taken, e-mail invalid).
    std::uint32_t registerUser(const std::string& email, const std::string& userName,
                               const std::string& password);
    // A new session token, or empty when the name or password is wrong or when the client's
    // address or the name must wait after failed logins (see failureDelay).
    std::string login(const std::string& userName, const std::string& password,
                      const std::string& clientAddress);
    // Ends the token's session; an unknown token is already logged out.
    void logout(const std::string& token);
    bool isSessionValid(const std::string& token) const;

    static bool isValidEmail(const std::string& email);

    // Failed logins are counted per client address and name, per client address, and per name,
    // so that guesses from one address never lock the name's owner out elsewhere. After `free`
    // failures of a pair or of a name over all addresses (freeFailures), or of an address over all
    // names (freeAddressFailures), each further failure makes it wait failureDelay(failures, free)
    // before a password is tried again. A waiting name still hears an address that has not failed,
    // so guesses spread over many addresses are slowed as from one while the owner gets in.
    // A quarter of an hour without failures forgets them.
    static constexpr unsigned freeFailures = 3;
    static constexpr unsigned freeAddressFailures = 20;
    static constexpr std::chrono::milliseconds maxFailureDelay{60000};
    static constexpr std::chrono::minutes failureMemory{15};
    static std::chrono::milliseconds failureDelay(unsigned failures, unsigned free = freeFailures);
    // Keys each failure table holds at most: guessing with ever new names or addresses must not
    // grow it without end. When full, keys whose wait is over go first, then the first in order.
    static constexpr std::size_t maxTrackedFailures = 10000;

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

    void removeStaleTemporaryFiles() const;
    void load();
    // Written beside the file and renamed over it, user-readable only.
    void save() const;
    const Account* findByName(const std::string& userName) const;
    bool emailInUse(const std::string& email) const;

    struct Failures
    {
        unsigned count = 0;
        Clock::time_point last;
        Clock::time_point until;
    };
    using FailureTable = std::map<std::string, Failures>;
    static bool mustWait(const FailureTable& table, const std::string& key, Clock::time_point now);
    static bool hasFailed(const FailureTable& table, const std::string& key, Clock::time_point now);
    bool mustWait(const std::string& pair, const std::string& name, const std::string& clientAddress,
                  Clock::time_point now) const;
    static void noteFailure(FailureTable& table, const std::string& key, unsigned free,
                            Clock::time_point now);

    // Writes the file; when that fails, undo puts memory back as it was and the error goes on.
    template <typename Undo> void saveOrUndo(Undo undo);

    const std::string path;
    const unsigned iterations;
    const Now now;
    mutable std::mutex mutex;
    std::vector<Account> accounts;
    std::vector<Session> sessions;
    // Failed logins by client address and folded user name, by client address, and by name.
    FailureTable pairFailures;
    FailureTable addressFailures;
    FailureTable nameFailures;
};

} // namespace corvane::server
