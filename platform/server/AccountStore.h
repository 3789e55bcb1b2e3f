#pragma once

#include "platform/server/HashGate.h"
#include "zu/ConfinedOpen.h"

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
// cannot be written to the file is undone in memory too, and the call throws; only a login's
// session stays, in memory alone, so an unwritable file does not lock every user out.
// Hashes run through a HashGate: a call may throw ServerBusy.
class AccountStore
{
public:
    static constexpr unsigned defaultIterations = 100000;
    using Clock = std::chrono::steady_clock;
    // What failed logins and the hash gate's precedence of logins are timed by; tests set their own.
    using Now = std::function<Clock::time_point()>;

    // Loads the file when it exists, entry by entry as it is read (AccountsFile.h); throws when it
    // exists but cannot be read (also when it is no regular file, or far larger than any store's).
    // Its folder is made and opened once, here.
    // What writers that ended before their commit left beside it is removed first, once each
    // writer's lock is free, each named on standard error. betweenEntries is called before each
    // entry is taken and may throw to stop the load there (the server told to end as it starts).
    AccountStore(std::string path, unsigned iterations = defaultIterations, Now now = Clock::now,
                 HashGate::Limits hashing = HashGate::Limits::forThisMachine(),
                 const std::function<void()>& betweenEntries = {});

    // Beside the protocol's bits: the name is not taken but looks like one that is (same
    // confusable skeleton). It always comes with UserNameTaken; answers report only that bit.
    static constexpr std::uint32_t LookAlikeName = 0x10000;

    // 0 when the account was created, else the protocol's bits (name taken, e-mail taken,
    // e-mail invalid), found before any hashing. An address that registered freeRegistrations
    // accounts within failureMemory waits registrationWait before each further one (each costs a
    // long hash, and a person registers once); throws ServerBusy while it does, and when the hash
    // finds no place (which does not count as a registration).
    std::uint32_t registerUser(const std::string& email, const std::string& userName,
                               const std::string& password, const std::string& clientAddress);
    static constexpr unsigned freeRegistrations = 3;
    static constexpr std::chrono::milliseconds registrationWait{60000};

    // Why a login gave no token.
    enum class LoginRefusal
    {
        None,
        WrongPassword, // checked: the name or the password is wrong
        MustWait       // not checked: the address or the name waits after failed logins
    };
    // A new session token, or empty when the name or password is wrong or when the client's
    // address or the name must wait after failed logins (see failureDelay).
    std::string login(const std::string& userName, const std::string& password,
                      const std::string& clientAddress, LoginRefusal* refusal = nullptr);
    // Ends the token's session; an unknown token is already logged out.
    void logout(const std::string& token);
    bool isSessionValid(const std::string& token) const;

    static bool isValidEmail(const std::string& email);

    // The gate every hash of the store passes; tests hold its places.
    HashGate& hashGate() { return hashing; }

    // Failed logins are counted per client address and name, per client address, and per name,
    // so that guesses from one address never lock the name's owner out elsewhere. After `free`
    // failures of a pair or of a name over all addresses (freeFailures), or of an address over all
    // names (freeAddressFailures), each further failure makes it wait failureDelay(failures, free)
    // before a password is tried again. A waiting name still hears an address that has not failed,
    // but once the name's free failures are spent it has at most one password checked each
    // checkInterval over all addresses: a login that comes before the name's next turn is refused
    // unchecked at once (never held waiting for the turn), so no number of addresses buys more
    // guesses. A login clears the failures of its pair only, never the name's: the name stays
    // paced for everyone else. The pair that logged in (the owner's) is checked at once while the
    // name is paced, taking the next turn, and hashes in the owner's place of the gate, until it
    // fails again.
    // A quarter of an hour without failures forgets them.
    static constexpr unsigned freeFailures = 3;
    static constexpr unsigned freeAddressFailures = 20;
    static constexpr std::chrono::milliseconds maxFailureDelay{60000};
    static constexpr std::chrono::minutes failureMemory{15};
    static constexpr std::chrono::milliseconds checkInterval{1000};
    static std::chrono::milliseconds failureDelay(unsigned failures, unsigned free = freeFailures);
    // Keys each failure table holds at most: guessing with ever new names or addresses must not
    // grow it without end. When full, keys whose wait is over go first (but not a pair that logged
    // in: a flood of failures must not make the owner's address a stranger), then the first in order.
    static constexpr std::size_t maxTrackedFailures = 10000;

private:
    struct Account
    {
        std::string userName;
        std::string email;
        std::string salt;
        unsigned iterations = 0;
        std::string hash;
        // Memory only: the confusable skeleton of the name.
        std::string lookAlike;
    };
    struct Session
    {
        std::string userName;
        std::string tokenHash;
        // False for a session that could not be written: it lasts while the server runs.
        bool inFile = true;
    };

    void removeStaleTemporaryFiles() const;
    void load(const std::function<void()>& betweenEntries);
    // Written beside the file and renamed over it, user-readable only.
    void save() const;
    const Account* findByName(const std::string& userName) const;
    bool emailInUse(const std::string& email) const;
    // The protocol's bits (and LookAlikeName) that refuse a registration.
    std::uint32_t registrationProblems(const std::string& email, const std::string& userName,
                                       const std::string& lookAlike) const;
    void startSession(Session session);

    struct Failures
    {
        unsigned count = 0;
        Clock::time_point last;
        Clock::time_point until;
        // The name's next turn for a checked password, once its free failures are spent.
        Clock::time_point nextCheck;
        // A pair's: it logged in since it last failed.
        bool loggedIn = false;
    };
    using FailureTable = std::map<std::string, Failures>;
    static bool mustWait(const FailureTable& table, const std::string& key, Clock::time_point now);
    static bool hasFailed(const FailureTable& table, const std::string& key, Clock::time_point now);
    bool loggedIn(const std::string& pair) const;
    bool mustWait(const std::string& pair, const std::string& name, const std::string& clientAddress,
                  Clock::time_point now) const;
    // The key's record, made when missing; a full table first drops keys whose wait is over, but
    // for pairs that logged in.
    static Failures& recordOf(FailureTable& table, const std::string& key, Clock::time_point now);
    static Failures& noteFailure(FailureTable& table, const std::string& key, unsigned free,
                                 Clock::time_point now);
    // Whether the name's password may be checked now, taking the name's turn. A pair that logged
    // in goes now and takes the next turn.
    bool takeCheckTurn(const std::string& name, bool loggedIn, Clock::time_point now);
    static ServerBusy registrationsWait();
    // Counts a registration of the address that has its hash's place; throws ServerBusy when the
    // address must wait.
    void countRegistration(const std::string& clientAddress);

    // Writes the file; when that fails, undo puts memory back as it was and the error goes on.
    template <typename Undo> void saveOrUndo(Undo undo);

    const std::string path;
    // The file's folder, opened once, and its name in it.
    zu::DataFolder fileFolder;
    std::string fileName;
    const unsigned iterations;
    const Now now;
    HashGate hashing;
    mutable std::mutex mutex;
    std::vector<Account> accounts;
    std::vector<Session> sessions;
    // Failed logins by client address and folded user name, by client address, and by name.
    FailureTable pairFailures;
    FailureTable addressFailures;
    FailureTable nameFailures;
    // Registrations by client address, counted as failures are.
    FailureTable registrations;
};

} // namespace corvane::server
