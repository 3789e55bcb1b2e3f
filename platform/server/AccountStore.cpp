/*
 * Registers users, logs them in and out, and writes accounts and sessions as one JSON document
 * whenever a change has to outlast the process. The constructor fills the account and session
 * lists before any other call can run; afterwards one mutex guards those lists and the failure
 * tables. Registration and login follow the same path: check under the lock, release it for the
 * slow password hash, then lock again to record the outcome. Private helpers that touch the shared
 * state expect the caller to hold the mutex, except countRegistration, which locks it itself.
 */
#include "platform/server/AccountStore.h"

#include "platform/server/AccountsFile.h"
#include "platform/server/UserNames.h"
#include "platform/servlo/Status.h"
#include "zu/FileWrite.h"
#include "zu/FolderEntries.h"

#include <Poco/DigestEngine.h>
#include <Poco/Exception.h>
#include <Poco/HMACEngine.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/PBKDF2Engine.h>
#include <Poco/SHA2Engine.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/random.h>
#include <unistd.h>

namespace corvane::server
{

namespace
{

// Poco's SHA-2 engine lacks the size constants its HMAC template reads.
class Sha256Engine : public Poco::SHA2Engine
{
public:
    enum
    {
        BLOCK_SIZE = 64,
        // Also the key length hashPassword asks of PBKDF2, so a password hash is 32 bytes, written
        // as 64 hex digits.
        DIGEST_SIZE = 32
    };
    Sha256Engine() : Poco::SHA2Engine(SHA_256) {}
};

// The salt is used and stored as hex text: 16 random bytes become 32 characters, and those
// characters, not the raw bytes, go into the hash.
constexpr std::size_t saltBytes = 16;
constexpr std::size_t tokenBytes = 32;
constexpr std::size_t maxEmailLength = 254;
// An account takes some 300 bytes and a session some 100: a bound far above any loopback
// server's use, well below what would hurt its start.
constexpr std::uint64_t maxAccountsFileBytes = 256 * 1024 * 1024;

// Gives two hex digits per byte, so 32 bytes make a 64-character token. It throws rather than
// return a partly filled buffer.
std::string randomHex(std::size_t bytes)
{
    std::vector<unsigned char> buffer(bytes);
    std::size_t done = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what is already filled.
    while (done < bytes)
    {
        const ssize_t n = ::getrandom(buffer.data() + done, bytes - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("no random numbers available");
        done += static_cast<std::size_t>(n);
    }
    return Poco::DigestEngine::digestToHex(buffer);
}

// Login repeats this computation with the account's stored salt and iteration count. A change to
// the algorithm, the key length or the hex form would make every stored hash fail to match.
std::string hashPassword(const std::string& password, const std::string& salt, unsigned iterations)
{
    Poco::PBKDF2Engine<Poco::HMACEngine<Sha256Engine>> engine(salt, iterations, Sha256Engine::DIGEST_SIZE);
    engine.update(password);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

// One unsalted pass is enough because a token is 32 random bytes, not a guessable password. Having
// no salt also lets a presented token be hashed once and compared with every session.
std::string hashToken(const std::string& token)
{
    Sha256Engine engine;
    engine.update(token);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

// Compares without stopping at the first difference, so timing tells nothing.
bool sameText(const std::string& a, const std::string& b)
{
    // Only a length difference ends the comparison early. The digests made here all have 64
    // characters, so for them the whole text is compared.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::string lowered(const std::string& text)
{
    std::string out = text;
    // Taking each byte as unsigned char matters: std::tolower is undefined for the negative values
    // a plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

// The gate is built from this->now because the parameter of that name has been moved from by then.
// This relies on the member now being declared before hashing. The body needs its order too: the
// folder is opened first, since both the cleanup and the load work through it.
AccountStore::AccountStore(std::string path, unsigned iterations, Now now, HashGate::Limits hashing,
                           const std::function<void()>& betweenEntries)
    : path(std::move(path)), iterations(iterations), now(std::move(now)), hashing(hashing, this->now)
{
    const std::filesystem::path file(this->path);
    // A bare file name has an empty parent path, so the current folder is used.
    fileFolder = zu::DataFolder::createFolder(file.has_parent_path() ? file.parent_path().string() : ".");
    fileName = file.filename().string();
    removeStaleTemporaryFiles();
    load(betweenEntries);
}

// Call it with the mutex held and the change already made in memory. As undo runs under the same
// lock, no other call ever sees a change that was taken back.
template <typename Undo> void AccountStore::saveOrUndo(Undo undo)
{
    try
    {
        save();
    }
    catch (...)
    {
        undo();
        throw;
    }
}

bool AccountStore::isValidEmail(const std::string& email)
{
    const auto at = email.find('@');
    // Exactly one @ is accepted, and not as the first character.
    if (email.size() > maxEmailLength || at == std::string::npos || at == 0 ||
        email.find('@', at + 1) != std::string::npos)
        return false;
    // Bytes above 0x7f pass, because the loop reads them as unsigned.
    for (unsigned char c : email)
        if (c <= ' ' || c == 0x7f || c == '"' || c == '(' || c == ')' || c == ',' || c == ':' || c == ';' ||
            c == '<' || c == '>' || c == '[' || c == ']' || c == '\\')
            return false;
    const std::string domain = email.substr(at + 1);
    const auto dot = domain.rfind('.');
    return dot != std::string::npos && dot != 0 && dot + 1 < domain.size() &&
           domain.find("..") == std::string::npos && domain.front() != '.';
}

std::uint32_t AccountStore::registerUser(const std::string& email, const std::string& userName,
                                         const std::string& password, const std::string& clientAddress)
{
    Account account;
    account.userName = userName;
    account.email = email;
    account.lookAlike = lookAlikeKey(userName);
    // Everything that refuses the account is found before the long hash.
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (const std::uint32_t problems = registrationProblems(email, userName, account.lookAlike))
            return problems;
        // An early refusal that saves a waiting address from taking a place in the gate. It
        // records nothing; countRegistration checks again when it counts.
        if (mustWait(registrations, clientAddress, now()))
            throw registrationsWait();
    }
    // Only a registration that has a place for its hash counts for its address: one turned away
    // busy costs the address nothing.
    const HashGate::Place place(hashing, HashGate::Kind::Registration);
    // Must stay outside any locked block: it locks the mutex itself, and a std::mutex cannot be
    // locked twice by one thread. The registration stays counted even if the second check below
    // then refuses the name or e-mail.
    countRegistration(clientAddress);
    // Hashing takes long on purpose; it runs before the store is locked so
    // other requests are not held up.
    account.salt = randomHex(saltBytes);
    account.iterations = iterations;
    account.hash = hashPassword(password, account.salt, iterations);

    std::lock_guard<std::mutex> guard(mutex);
    // Another registration may have taken the name or the e-mail meanwhile.
    if (const std::uint32_t problems = registrationProblems(email, userName, account.lookAlike))
        return problems;
    accounts.push_back(account);
    // Removing the last element is a full undo, since the lock has been held since the push_back.
    saveOrUndo([this] { accounts.pop_back(); });
    return 0;
}

ServerBusy AccountStore::registrationsWait()
{
    return ServerBusy("too many registrations from this address; try again later");
}

void AccountStore::countRegistration(const std::string& clientAddress)
{
    std::lock_guard<std::mutex> guard(mutex);
    const auto at = now();
    // Another registration from the address may have counted meanwhile.
    if (mustWait(registrations, clientAddress, at))
        throw registrationsWait();
    // noteFailure sets its own short wait, which is replaced once the free registrations are used
    // up. With 3 free, the first and second leave no wait, and the third sets until to 60 seconds
    // ahead, so a fourth within that minute is refused.
    Failures& record = noteFailure(registrations, clientAddress, freeRegistrations, at);
    if (record.count >= freeRegistrations)
        record.until = at + registrationWait;
}

// Name and e-mail problems are collected together, so one answer can report both. The caller holds
// the mutex.
std::uint32_t AccountStore::registrationProblems(const std::string& email, const std::string& userName,
                                                 const std::string& lookAlike) const
{
    std::uint32_t problems = 0;
    // An exact match is looked for first, so LookAlikeName is set only when the name itself is
    // free.
    if (findByName(userName))
        problems |= servlo::UserNameTaken;
    else if (std::any_of(accounts.begin(), accounts.end(),
                         [&](const Account& account) { return looksAlike(account.lookAlike, lookAlike); }))
        problems |= servlo::UserNameTaken | LookAlikeName;
    if (!isValidEmail(email))
        problems |= servlo::InvalidEmail;
    else if (emailInUse(email))
        problems |= servlo::EmailTaken;
    return problems;
}

// The wait doubles with each failure past the free ones. With 3 free: 2 failures give 0, 3 give 1
// second, 4 give 2, 8 give 32, and 9 would give 64 but are cut to 60.
std::chrono::milliseconds AccountStore::failureDelay(unsigned failures, unsigned free)
{
    if (failures < free)
        return std::chrono::milliseconds(0);
    // The early return keeps this subtraction from wrapping below zero, and the bound of 16 keeps
    // the shift in range however high the count climbs.
    const unsigned doublings = std::min(failures - free, 16u);
    return std::min(std::chrono::milliseconds(1000LL << doublings), maxFailureDelay);
}

std::string AccountStore::login(const std::string& userName, const std::string& password,
                                const std::string& clientAddress, LoginRefusal* refusal)
{
    // The folded name is the key for the failure tables and matches how findByName compares, so
    // spellings that fold alike share one set of counts.
    const std::string name = userNameKey(userName);
    // A newline never occurs in an address, so no two pairs share a key.
    const std::string pair = clientAddress + '\n' + name;
    const auto refuse = [refusal](LoginRefusal why)
    {
        if (refusal)
            *refusal = why;
        return std::string();
    };
    // A copy, not a pointer: the lock is released during the hash, and a registration in that time
    // may move the vector's elements.
    Account known;
    bool found = false;
    bool owner = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        const auto asked = now();
        // Read once under the lock and used twice: for the name's turn and for the choice of place
        // in the gate.
        owner = loggedIn(pair);
        // While the address or the name waits after failed logins no password is tried at all.
        if (mustWait(pair, name, clientAddress, asked) || !takeCheckTurn(name, owner, asked))
            return refuse(LoginRefusal::MustWait);
        if (const Account* account = findByName(userName))
        {
            known = *account;
            found = true;
        }
    }
    // Same work for an unknown name, so the answer time does not tell which names exist.
    const std::string hash =
        hashing.run(owner ? HashGate::Kind::OwnerLogin : HashGate::Kind::Login,
                    [&]
                    {
                        return found ? hashPassword(password, known.salt, known.iterations)
                                     : hashPassword(password, "unknown-user-salt", iterations);
                    });

    std::lock_guard<std::mutex> guard(mutex);
    if (!found || !sameText(hash, known.hash) || !findByName(userName))
    {
        // The time is taken again after the hash, so a wait runs from the end of the check and is
        // not partly used up by it.
        const auto failedAt = now();
        noteFailure(pairFailures, pair, freeFailures, failedAt);
        noteFailure(addressFailures, clientAddress, freeAddressFailures, failedAt);
        noteFailure(nameFailures, name, freeFailures, failedAt);
        return refuse(LoginRefusal::WrongPassword);
    }
    // The plain token exists only in the returned value; the session keeps its hash.
    const std::string token = randomHex(tokenBytes);
    startSession(Session{known.userName, hashToken(token)});
    // The address's and the name's counts stay: logging in must not reset what guessers earned,
    // from this address on other names or from other addresses on this one.
    Failures& record = recordOf(pairFailures, pair, now());
    // Clears the pair's count and wait, then marks it as logged in. The mark lasts until
    // noteFailure clears it or the record is dropped.
    record = Failures{};
    record.loggedIn = true;
    if (refusal)
        *refusal = LoginRefusal::None;
    return token;
}

// Unlike saveOrUndo, a failed write does not take the change back: the caller still gets a working
// token. The caller holds the mutex.
void AccountStore::startSession(Session session)
{
    sessions.push_back(std::move(session));
    try
    {
        save();
    }
    catch (const std::exception& e)
    {
        // Later saves skip this session, and logout can end it without a write.
        sessions.back().inFile = false;
        std::cerr << "[corvane_server] warning: " << e.what()
                  << "; a login's session is kept in memory until the server stops" << std::endl;
    }
}

// A name with fewer than 3 counted failures, or none in the last 15 minutes, is not paced and uses
// no turn. Login asks mustWait first, so an attempt refused there does not use up a turn either.
bool AccountStore::takeCheckTurn(const std::string& name, bool loggedIn, Clock::time_point now)
{
    const auto failed = nameFailures.find(name);
    if (failed == nameFailures.end() || failed->second.count < freeFailures ||
        failed->second.last + failureMemory <= now)
        return true;
    Failures& record = failed->second;
    // Example with a next turn at 9.5 s: a login at 10.0 passes and moves the turn to 11.0. A
    // stranger at 10.4 is refused, while a logged-in pair at 10.4 passes and moves it to 12.0.
    if (!loggedIn && now < record.nextCheck)
        return false;
    // Its check still takes a turn, so the name's checks stay one a second however it is shared.
    record.nextCheck = std::max(now, record.nextCheck) + checkInterval;
    return true;
}

bool AccountStore::loggedIn(const std::string& pair) const
{
    const auto found = pairFailures.find(pair);
    return found != pairFailures.end() && found->second.loggedIn;
}

// A waiting pair or address is always refused. A waiting name refuses only an address that has
// itself failed within failureMemory and whose pair is not logged in, so strangers' failures do
// not shut out a fresh address.
bool AccountStore::mustWait(const std::string& pair, const std::string& name,
                            const std::string& clientAddress, Clock::time_point now) const
{
    return mustWait(pairFailures, pair, now) || mustWait(addressFailures, clientAddress, now) ||
           (mustWait(nameFailures, name, now) && hasFailed(addressFailures, clientAddress, now) &&
            !loggedIn(pair));
}

// Looks up with find, not the index operator, so asking about an unknown key adds no record. A
// missing key does not wait.
bool AccountStore::mustWait(const FailureTable& table, const std::string& key, Clock::time_point now)
{
    const auto failed = table.find(key);
    return failed != table.end() && now < failed->second.until;
}

bool AccountStore::hasFailed(const FailureTable& table, const std::string& key, Clock::time_point now)
{
    const auto failed = table.find(key);
    return failed != table.end() && now < failed->second.last + failureMemory;
}

AccountStore::Failures& AccountStore::recordOf(FailureTable& table, const std::string& key,
                                               Clock::time_point now)
{
    // A key already in a full table evicts nothing. The reference returned stays valid until its
    // record is erased, so callers use it under the same lock.
    if (table.size() >= maxTrackedFailures && table.find(key) == table.end())
    {
        // Erasing a map element invalidates its iterator, so the loop goes on from the one erase
        // returns.
        for (auto it = table.begin(); it != table.end();)
            it = it->second.until <= now && !it->second.loggedIn ? table.erase(it) : std::next(it);
        if (table.size() >= maxTrackedFailures)
            table.erase(table.begin());
    }
    return table[key];
}

AccountStore::Failures& AccountStore::noteFailure(FailureTable& table, const std::string& key, unsigned free,
                                                  Clock::time_point now)
{
    Failures& record = recordOf(table, key, now);
    // Must come before last is overwritten. A failure 15 minutes or more after the previous one
    // starts again at 1.
    if (record.last + failureMemory <= now)
        record.count = 0;
    record.count += 1;
    record.last = now;
    record.until = now + failureDelay(record.count, free);
    record.loggedIn = false;
    return record;
}

void AccountStore::logout(const std::string& token)
{
    std::lock_guard<std::mutex> guard(mutex);
    const std::string tokenHash = hashToken(token);
    const auto ended = [&](const Session& s) { return sameText(s.tokenHash, tokenHash); };
    const auto inFile = [&](const Session& s) { return ended(s) && s.inFile; };
    if (std::none_of(sessions.begin(), sessions.end(), ended))
        return;
    // Copied before the erase, because remove_if overwrites the ended entries and a failed write
    // needs the full list back.
    std::vector<Session> before = sessions;
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(), ended), sessions.end());
    // A session the file never held goes without a write.
    if (std::any_of(before.begin(), before.end(), inFile))
        saveOrUndo([&] { sessions = std::move(before); });
}

bool AccountStore::isSessionValid(const std::string& token) const
{
    std::lock_guard<std::mutex> guard(mutex);
    const std::string tokenHash = hashToken(token);
    return std::any_of(sessions.begin(), sessions.end(),
                       [&](const Session& s) { return sameText(s.tokenHash, tokenHash); });
}

// The pointer leads into the accounts vector: use it only while the mutex is held and before
// anything is added.
const AccountStore::Account* AccountStore::findByName(const std::string& userName) const
{
    const std::string key = userNameKey(userName);
    for (const Account& account : accounts)
        if (userNameKey(account.userName) == key)
            return &account;
    return nullptr;
}

bool AccountStore::emailInUse(const std::string& email) const
{
    const std::string key = lowered(email);
    return std::any_of(accounts.begin(), accounts.end(),
                       [&](const Account& account) { return lowered(account.email) == key; });
}

void AccountStore::removeStaleTemporaryFiles() const
{
    for (const std::string& path : zu::removeLeftoverWrites(fileFolder, fileName))
        std::cerr << "[corvane_server] removed " << path
                  << ": left by a write of the accounts whose writer has ended" << std::endl;
}

// Runs from the constructor, so it needs no lock. An exception from the reader or from
// betweenEntries goes through and leaves no store built.
void AccountStore::load(const std::function<void()>& betweenEntries)
{
    const auto next = [&betweenEntries]
    {
        // The default argument is an empty function, and calling one would throw.
        if (betweenEntries)
            betweenEntries();
    };
    AccountsFileReader reader;
    reader.account = [this, &next](StoredAccount&& stored)
    {
        next();
        Account account;
        account.userName = std::move(stored.userName);
        account.email = std::move(stored.email);
        account.salt = std::move(stored.salt);
        account.iterations = stored.iterations;
        account.hash = std::move(stored.hash);
        // The file does not hold this key, so it is computed again from the name, which has
        // already been moved into the account.
        account.lookAlike = lookAlikeKey(account.userName);
        accounts.push_back(std::move(account));
    };
    reader.session = [this, &next](StoredSession&& stored)
    {
        next();
        // inFile keeps its default of true, as the session came from the file.
        sessions.push_back(Session{std::move(stored.userName), std::move(stored.tokenHash)});
    };
    // The result is ignored on purpose: false means there is no file yet, and the store starts
    // empty.
    readAccountsFile(fileFolder, fileName, maxAccountsFileBytes, reader);
}

// Writes the complete state each time, so the cost grows with all accounts and sessions. The
// caller holds the mutex. The member names must match those the reader requires, or the next start
// refuses the file.
void AccountStore::save() const
{
    Poco::JSON::Array::Ptr accountList = new Poco::JSON::Array;
    for (const Account& account : accounts)
    {
        Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
        entry->set("user", account.userName);
        entry->set("email", account.email);
        entry->set("salt", account.salt);
        entry->set("iterations", account.iterations);
        entry->set("hash", account.hash);
        accountList->add(entry);
    }
    Poco::JSON::Array::Ptr sessionList = new Poco::JSON::Array;
    for (const Session& session : sessions)
    {
        if (!session.inFile)
            continue;
        Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
        entry->set("user", session.userName);
        entry->set("token_sha256", session.tokenHash);
        sessionList->add(entry);
    }
    Poco::JSON::Object root;
    root.set("accounts", accountList);
    root.set("sessions", sessionList);
    std::ostringstream text;
    root.stringify(text, 1);

    // The text is complete in memory before the file is touched. A failed write becomes an
    // exception, which saveOrUndo and startSession rely on.
    const zu::FileWritten written = zu::writeWhole(fileFolder, fileName, text.str(), zu::Access::PRIVATE);
    if (!written)
        throw std::runtime_error("cannot write the accounts file " + path + ": " + written.reason);
}

} // namespace corvane::server
