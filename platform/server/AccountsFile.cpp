#include "platform/server/AccountsFile.h"

#include "zu/FileRead.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Handler.h>
#include <Poco/JSON/Parser.h>
#include <istream>
#include <limits>
#include <stdexcept>
#include <streambuf>
#include <type_traits>

namespace corvane::server
{

namespace
{

// What a read holds of the file at once.
constexpr std::uint64_t windowBytes = 1 << 20;
// An accounts file nests three deep; a member of its own may nest this deep, no deeper (the
// parser keeps a record per level).
constexpr std::size_t maxDepth = 64;
// Names, e-mail addresses, salts and hashes are short: a member far longer is no account's, and
// refusing it keeps the copies of a huge one from costing more than the file.
constexpr std::size_t maxFieldBytes = 64 * 1024;

// The file as a stream for the parser: windows that the one read fills at their offset.
class FileWindows : public std::streambuf
{
public:
    FileWindows(zu::ConfinedFile& file, std::string shown, std::uint64_t maxBytes)
        : file(file), shown(std::move(shown)), limit{maxBytes, {}}
    {
    }

    // Where the parser is in the file.
    std::uint64_t position() const { return start + static_cast<std::uint64_t>(gptr() - eback()); }
    // Why a read failed ("Cannot read ..."), which the stream can only tell as its end; empty
    // while every read went well.
    const std::string& error() const { return readError; }
    // The parser asked for more than the file holds.
    bool endReached() const { return reachedEnd; }

protected:
    int_type underflow() override
    {
        start += window.size();
        window.clear();
        const zu::FileRead read = zu::readPieces(
            file, shown, limit, [this](const char* data, std::size_t size) { window.append(data, size); },
            start, windowBytes);
        if (!read)
            readError = read.error;
        reachedEnd = !read || window.empty();
        setg(window.data(), window.data(), window.data() + window.size());
        if (reachedEnd)
            return traits_type::eof();
        return traits_type::to_int_type(window.front());
    }

private:
    zu::ConfinedFile& file;
    const std::string shown;
    const zu::ReadLimit limit;
    std::string window;
    // The window's offset in the file.
    std::uint64_t start = 0;
    std::string readError;
    bool reachedEnd = false;
};

// Why the text is no accounts file.
struct NotAccounts
{
    std::string why;
};

// Builds each account and session from the parser's events and hands it on once its object
// closes. Levels: 1 the file's object, 2 the arrays of its members, 3 an entry, deeper a value of
// an entry's own member (passed over).
class EntryBuilder : public Poco::JSON::Handler
{
public:
    explicit EntryBuilder(const AccountsFileReader& reader) : reader(reader) {}

    void reset() override {}

    void startObject() override
    {
        if (level == 0 || (level == 2 && list != List::NONE))
        {
            entry = Entry();
            fields = 0;
        }
        else if (level == 1 || level == 2)
            refuseValue();
        open();
    }
    void endObject() override
    {
        if (--level == 2 && list == List::ACCOUNTS)
            handAccountOn();
        else if (level == 2 && list == List::SESSIONS)
            handSessionOn();
        if (level == 0)
            ended = true;
    }
    void startArray() override
    {
        if (level == 0)
            throw NotAccounts{"the file holds no object"};
        if (level == 1)
            list = listOf(currentKey);
        else if (level == 2 && list != List::NONE)
            refuseValue();
        open();
    }
    void endArray() override
    {
        if (--level == 1)
            list = List::NONE;
    }
    void key(const std::string& name) override
    {
        if (level == 1 || level == 3)
            currentKey = name;
    }

    void value(const std::string& text) override
    {
        refuseValue();
        if (level == 3)
            field(text);
    }
    void null() override { scalar(); }
    void value(int number) override { count(number); }
    void value(unsigned number) override { count(number); }
    void value(Poco::Int64 number) override { count(number); }
    void value(Poco::UInt64 number) override { count(number); }
    void value(double) override { scalar(); }
    void value(bool) override { scalar(); }

    bool complete() const { return ended; }

private:
    enum class List
    {
        NONE, // a member of the file's own
        ACCOUNTS,
        SESSIONS,
    };
    struct Entry
    {
        StoredAccount account;
        StoredSession session;
    };
    // The members an entry must hold, one bit each.
    enum Field : unsigned
    {
        USER = 1,
        EMAIL = 2,
        SALT = 4,
        ITERATIONS = 8,
        HASH = 16,
        TOKEN = 32,
    };

    static List listOf(const std::string& name)
    {
        return name == "accounts" ? List::ACCOUNTS : name == "sessions" ? List::SESSIONS : List::NONE;
    }

    void open()
    {
        if (++level > maxDepth)
            throw NotAccounts{"values nested deeper than " + std::to_string(maxDepth)};
    }

    // A value where the accounts or sessions array, or one of their entries, belongs.
    void refuseValue() const
    {
        if (level == 1 && listOf(currentKey) != List::NONE)
            throw NotAccounts{"\"" + currentKey + "\" is no array"};
        if (level == 2 && list != List::NONE)
            throw NotAccounts{std::string(list == List::ACCOUNTS ? "an account" : "a session") +
                              " is no object"};
    }

    void scalar()
    {
        refuseValue();
        if (level == 3 && list != List::NONE && fieldOf(currentKey) != 0)
            throw NotAccounts{"\"" + currentKey + "\" holds no " +
                              (currentKey == "iterations" ? "count" : "text")};
    }

    unsigned fieldOf(const std::string& name) const
    {
        if (list == List::ACCOUNTS)
            return name == "user"         ? USER
                   : name == "email"      ? EMAIL
                   : name == "salt"       ? SALT
                   : name == "iterations" ? ITERATIONS
                   : name == "hash"       ? HASH
                                          : 0u;
        if (list == List::SESSIONS)
            return name == "user" ? USER : name == "token_sha256" ? TOKEN : 0u;
        return 0;
    }

    // Keeps a text member of the entry, when it is one the entry has.
    void field(const std::string& text)
    {
        const unsigned which = fieldOf(currentKey);
        if (which == ITERATIONS)
            throw NotAccounts{"\"iterations\" holds no count"};
        if (which != 0 && text.size() > maxFieldBytes)
            throw NotAccounts{"\"" + currentKey + "\" far longer than any account's"};
        std::string* into = which == USER
                                ? (list == List::ACCOUNTS ? &entry.account.userName : &entry.session.userName)
                            : which == EMAIL ? &entry.account.email
                            : which == SALT  ? &entry.account.salt
                            : which == HASH  ? &entry.account.hash
                            : which == TOKEN ? &entry.session.tokenHash
                                             : nullptr;
        if (!into)
            return;
        *into = text;
        fields |= which;
    }

    template <typename Number> void count(Number number)
    {
        refuseValue();
        if (level != 3 || fieldOf(currentKey) == 0)
            return;
        if (fieldOf(currentKey) != ITERATIONS)
            throw NotAccounts{"\"" + currentKey + "\" holds no text"};
        bool negative = false;
        if constexpr (std::is_signed_v<Number>)
            negative = number < 0;
        if (negative || static_cast<Poco::UInt64>(number) > std::numeric_limits<unsigned>::max())
            throw NotAccounts{"\"iterations\" holds no count"};
        entry.account.iterations = static_cast<unsigned>(number);
        fields |= ITERATIONS;
    }

    void require(const char* what, unsigned wanted) const
    {
        static const char* const names[] = {"user", "email", "salt", "iterations", "hash", "token_sha256"};
        for (unsigned bit = 0; bit < std::size(names); ++bit)
            if ((wanted & (1u << bit)) != 0 && (fields & (1u << bit)) == 0)
                throw NotAccounts{std::string(what) + " without \"" + names[bit] + "\""};
    }

    void handAccountOn()
    {
        require("an account", USER | EMAIL | SALT | ITERATIONS | HASH);
        reader.account(std::move(entry.account));
    }
    void handSessionOn()
    {
        require("a session", USER | TOKEN);
        reader.session(std::move(entry.session));
    }

    const AccountsFileReader& reader;
    std::size_t level = 0;
    List list = List::NONE;
    std::string currentKey;
    Entry entry;
    unsigned fields = 0;
    bool ended = false;
};

} // namespace

bool readAccountsFile(const zu::DataFolder& folder, const std::string& name, std::uint64_t maxBytes,
                      const AccountsFileReader& reader)
{
    zu::ConfinedFile file = zu::openConfined(folder, name);
    if (file.outcome == zu::Confinement::MISSING)
        return false;
    const std::string shown = folder.path() + name;
    FileWindows windows(file, shown, maxBytes);
    std::istream text(&windows);
    const Poco::SharedPtr<EntryBuilder> builder = new EntryBuilder(reader);
    Poco::JSON::Parser parser(builder);
    std::string why;
    try
    {
        parser.parse(text);
    }
    catch (const NotAccounts& refusal)
    {
        why = refusal.why;
    }
    catch (const Poco::Exception& e)
    {
        // At the end the parser words the missing rest as an odd byte.
        why = windows.endReached()  ? "the file ends before its accounts do"
              : e.message().empty() ? e.displayText()
                                    : e.message();
    }
    // A read that failed looks like the end of the text to the parser.
    if (!windows.error().empty())
        throw std::runtime_error(windows.error());
    if (why.empty() && !builder->complete())
        why = "the file holds no object";
    if (!why.empty())
        throw std::runtime_error("cannot read the accounts file " + shown + ": " + why + " (at byte " +
                                 std::to_string(windows.position()) + ")");
    return true;
}

} // namespace corvane::server
