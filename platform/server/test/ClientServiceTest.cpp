/*
 * Sends JSON requests to ClientService as text and checks the code and fields it answers. The
 * fixture puts a real AccountStore behind the service, so a test can send a request and then ask
 * the store what came of it. Success is code 0, and a request that is malformed or breaks a rule
 * gets ServerError rather than an exception. Accounts last for the length of one test, so inside a
 * test the order of requests matters: later names are judged against those registered before.
 */
#include "platform/server/ClientService.h"

#include "platform/servlo/Status.h"

#include <Poco/JSON/Parser.h>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace
{

using corvane::server::AccountStore;
using corvane::server::ClientService;

class ClientServiceTest : public ::testing::Test
{
protected:
    // CTest runs cases in parallel processes: each gets a file of its own.
    static std::string accountsFile()
    {
        // The name of the running test is part of the file's name, which keeps the files of
        // parallel processes apart.
        return std::string(std::getenv("HOME")) + "/accounts-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json";
    }

    // 2.0.0 is the oldest client version the service takes here, and the address is the one a
    // handshake hands out.
    ClientServiceTest()
        : store(accountsFile(), 1000), service(store, "2.0.0", {"http://127.0.0.1:1/sync/manifest.json"})
    {
    }
    ~ClientServiceTest() override { std::filesystem::remove(accountsFile()); }

    std::uint32_t code(const std::string& request)
    {
        return service.handle(request, client)->getValue<std::uint32_t>("code");
    }

    // The answer to a registration of the name with password "pw".
    Poco::JSON::Object::Ptr registrationAnswer(const std::string& user, const std::string& email)
    {
        // Built as an object and then written out, so that quotes, control characters and other
        // odd bytes in a name are escaped by the JSON writer and do not break the request.
        Poco::JSON::Object request;
        request.set("request", std::string("register"));
        request.set("user", user);
        request.set("password", std::string("pw"));
        request.set("email", email);
        std::ostringstream text;
        request.stringify(text);
        // Each from an address of its own: registrations are throttled per address.
        return service.handle(text.str(), "127.0.3." + std::to_string(++registrations));
    }

    const std::string client = "127.0.0.1";
    int registrations = 0;
    // Must stay above the service: members are made in the order they are declared, and the
    // service is given this store.
    AccountStore store;
    ClientService service;
};

TEST(ClientServiceVersionTest, OutdatedVersions)
{
    // Parts are compared as numbers, so 10.0 is newer than 9.9.9, and a missing part counts as 0,
    // so 2.0 equals 2.0.0 but 2.0.0 is older than 2.0.0.1. A client version that cannot be read is
    // outdated, while a minimum that cannot be read turns nobody away.
    const struct
    {
        const char* version;
        const char* minimum;
        bool outdated;
    } cases[] = {{"2.0.0", "2.0.0", false}, {"2.0", "2.0.0", false},   {"2.0.1", "2.0.0", false},
                 {"10.0", "9.9.9", false},  {"1.99.0", "2.0.0", true}, {"2.0.0", "2.0.0.1", true},
                 {"", "1.0", true},         {"2.x", "1.0", true},      {"2..0", "1.0", true},
                 {"-1", "1.0", true},       {"3.0", "junk", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ClientService::isOutdated(c.version, c.minimum), c.outdated)
            << c.version << " vs " << c.minimum;
}

TEST_F(ClientServiceTest, HandshakeAnswersTheSyncAddresses)
{
    const auto answer = service.handle(R"({"request":"handshake","version":"2.0.0"})", client);
    EXPECT_EQ(answer->getValue<int>("code"), 0);
    EXPECT_EQ(answer->getArray("sync_urls")->getElement<std::string>(0),
              "http://127.0.0.1:1/sync/manifest.json");
    EXPECT_EQ(code(R"({"request":"handshake","version":"1.0"})"), servlo::OutdatedVersion);
}

TEST_F(ClientServiceTest, MalformedRequestsAreRefusedNotFatal)
{
    // The last two have a valid outer request: their system_info is text that is parsed in turn,
    // and must hold an object without further objects inside.
    for (const char* request : {"", "[]", "{", "42", R"({"request":"unknown"})", R"({"request":7})",
                                R"({"request":"register","user":"","password":"x","email":"a@b.org"})",
                                R"({"request":"device_info","system_info":"[1,2]"})",
                                R"({"request":"device_info","system_info":"{\"a\":{\"b\":\"c\"}}"})"})
        EXPECT_EQ(code(request), servlo::ServerError) << request;
    // The JSON parser's own depth limit refuses deep nesting before it can exhaust the stack.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The nesting is tried at both places where text is parsed: in the request itself here, and
    // below inside the system_info string. Brackets need no escaping there.
    EXPECT_EQ(code("{\"request\":" + deep + "}"), servlo::ServerError);
    EXPECT_EQ(code(R"({"request":"device_info","system_info":")" + deep + "\"}"), servlo::ServerError);
}

TEST_F(ClientServiceTest, FieldsOfTheWrongTypeAreMalformed)
{
    // With ada and her password in place, the login rows are wrong in the type of one field, not
    // in an unknown name.
    ASSERT_EQ(code(R"({"request":"register","user":"ada","password":"pw","email":"ada@example.org"})"), 0u);
    // Numbers and booleans are the ones to watch: the JSON library can convert them to text, and
    // 12 would then pass as the password "12".
    for (const char* request :
         {R"({"request":"login","user":"ada","password":{"a":1}})",
          R"({"request":"login","user":"ada","password":true})",
          R"({"request":"login","user":"ada","password":12})",
          R"({"request":"login","user":["ada"],"password":"pw"})",
          R"({"request":"login","user":"ada","password":null})",
          R"({"request":"register","user":7,"password":"pw","email":"b@example.org"})",
          R"({"request":"register","user":"bob","password":false,"email":"b@example.org"})",
          R"({"request":"register","user":"bob","password":"pw","email":{}})",
          R"({"request":"logout","token":1})", R"({"request":"handshake","version":2})",
          R"({"request":"device_info","system_info":{"a":"b"}})"})
        EXPECT_EQ(code(request), servlo::ServerError) << request;
    // Asks for bob because two of the refused registrations carried his name.
    EXPECT_EQ(code(R"({"request":"login","user":"bob","password":"pw"})"), servlo::InvalidCredentials)
        << "no account was made from a refused request";
}

TEST_F(ClientServiceTest, OddUserNamesAreRefusedAndSpellingsOfOneNameAreOne)
{
    auto registration = [this](const std::string& user, const std::string& email)
    { return registrationAnswer(user, email)->getValue<std::uint32_t>("code"); };
    // The name with a zero byte is given its length, as a plain literal would end at that byte.
    // The two names of raw bytes are not valid UTF-8, and 65 letters are one more than the limit.
    const std::string refused[] = {
        "a\nb", std::string("a\0b", 3), "a\tb", "\x7f", "a\u200bb" /* zero width */,
        "\u202egnp.exe" /* right-to-left override */, "a\u2028b", "\xff\xfe", "\xc3", std::string(65, 'x'),
        std::string(100000, 'x'),
        // White space at either end would make a look-alike of a name.
        " ", "  ", " ada", "ada ", "\u00a0ada" /* no-break space */, "ada\u3000" /* ideographic space */};
    // One mail address serves all of them, since a refused registration does not use it up. The
    // name is cut to 20 characters to keep a failure message short.
    for (const std::string& name : refused)
        EXPECT_EQ(registration(name, "x@example.org"), servlo::ServerError) << name.substr(0, 20);

    // Exactly the longest name allowed, the counterpart of the 65 letters refused above.
    EXPECT_EQ(registration(std::string(64, 'x'), "long@example.org"), 0u);
    EXPECT_EQ(registration("Ada Lovelace", "inner@example.org"), 0u) << "inner spaces are fine";
    // From here on the order matters: a spelling is taken because an earlier line registered the
    // same name in another form. The mail addresses differ, so they cannot be the reason.
    EXPECT_EQ(registration("\u00c4bc", "a1@example.org"), 0u);                     // precomposed
    EXPECT_EQ(registration("\u00e4bc", "a2@example.org"), servlo::UserNameTaken);  // lower case
    EXPECT_EQ(registration("A\u0308bc", "a3@example.org"), servlo::UserNameTaken); // combining mark
    // Folding case turns the sharp s into "ss", so both spellings become "strasse".
    EXPECT_EQ(registration("Stra\u00dfe", "s1@example.org"), 0u);
    EXPECT_EQ(registration("STRASSE", "s2@example.org"), servlo::UserNameTaken);
    EXPECT_EQ(registration("\uff21\uff24\uff21", "w1@example.org"), 0u); // full-width ADA
    EXPECT_EQ(registration("ada", "w2@example.org"), servlo::UserNameTaken);
    // A login goes through the same folding: this spelling was never registered, but leads to the
    // account made with a capital letter first.
    EXPECT_EQ(code(R"({"request":"login","user":"\u00e4BC","password":"pw"})"), 0u);
}

TEST_F(ClientServiceTest, NamesWithoutAVisibleLetterOrDigitAreRefused)
{
    // Letters and digits of any script in these rows count, with or without marks and fillers
    // around them. The accepted names share one store, so a new row must not fold to a name
    // already accepted here.
    const struct
    {
        const char* name;
        bool accepted;
    } cases[] = {{"\u3164", false} /* Hangul filler, folds to nothing */,
                 {"\u3164\u3164", false},
                 {"\uffa0", false} /* half-width Hangul filler */,
                 {"\u115f\u1160", false} /* Hangul choseong and jungseong fillers */,
                 {"\u2800", false} /* blank Braille pattern */,
                 {"\u0301", false} /* lone combining acute */,
                 {"\u0301\u0308\u20dd", false},
                 {"_-_", false},
                 {"\u2605", false} /* black star */,
                 {"\u3164a", true},
                 {"\u2800x\u2800", true},
                 {"e\u0301", true},
                 {"7", true},
                 {"\u0663" /* Arabic-Indic three */, true},
                 {"\u5f20\u4e09", true},
                 {"\u00df", true}};
    int account = 0;
    for (const auto& c : cases)
    {
        // A mail address of its own for each row, so that a refusal is about the name.
        const auto answer =
            registrationAnswer(c.name, "visible" + std::to_string(++account) + "@example.org");
        if (c.accepted)
        {
            EXPECT_EQ(answer->getValue<std::uint32_t>("code"), 0u) << c.name;
            // The message below belongs to a refusal, so an accepted name is done here.
            continue;
        }
        EXPECT_EQ(answer->getValue<std::uint32_t>("code"), servlo::ServerError) << c.name;
        EXPECT_EQ(answer->getValue<std::string>("message"),
                  "A user name has at least one visible letter or digit")
            << c.name;
    }
}

TEST_F(ClientServiceTest, DeviceDescriptionIsFlatTextWithTheServersKeys)
{
    // system_info is JSON text inside a JSON string, which is why its quotes are escaped.
    const auto answer = service.handle(
        R"({"request":"device_info","system_info":"{\"cpu/0/name\":\"Test\",\"memory/size\":16,\"battery/present\":false}"})",
        client);
    // Stops the test on a refusal, as the answer might then have no system_info to look into.
    ASSERT_EQ(answer->getValue<int>("code"), 0);
    const auto description = answer->getObject("system_info");
    EXPECT_EQ(description->getValue<std::string>("cpu/0/name"), "Test");
    EXPECT_EQ(description->get("memory/size").toString(), "16");
    // toString would also turn a number into "16", so the type is checked on its own.
    EXPECT_TRUE(description->get("memory/size").isString());
    EXPECT_EQ(description->getValue<std::string>("battery/present"), "false");
    // The client did not send this key: the service adds it to the description.
    EXPECT_EQ(description->getValue<std::string>("device/id").size(), 16u);

    const auto again = service.handle(
        R"({"request":"device_info","system_info":"{\"cpu/0/name\":\"Test\",\"memory/size\":16,\"battery/present\":false}"})",
        client);
    // The same description from the same address gives the same id, so it is neither random nor
    // counted up.
    EXPECT_EQ(again->getObject("system_info")->getValue<std::string>("device/id"),
              description->getValue<std::string>("device/id"));
}

TEST_F(ClientServiceTest, LoginHandsOutATokenThatLogoutEnds)
{
    ASSERT_EQ(code(R"({"request":"register","user":"ada","password":"pw","email":"ada@example.org"})"), 0u);
    // Tried before the right password to show that one failure does not delay the login after it.
    EXPECT_EQ(code(R"({"request":"login","user":"ada","password":"nope"})"), servlo::InvalidCredentials);
    const auto answer = service.handle(R"({"request":"login","user":"ada","password":"pw"})", client);
    const std::string token = answer->getValue<std::string>("token");
    // Asks the store directly, which shows that the token in the answer is the one the store
    // knows.
    ASSERT_TRUE(store.isSessionValid(token));
    // The token goes into the request text as it is, without escaping.
    EXPECT_EQ(code(R"({"request":"logout","token":")" + token + R"("})"), 0u);
    EXPECT_FALSE(store.isSessionValid(token));
}

} // namespace
