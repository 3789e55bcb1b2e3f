/*
 * Checks how the accounts file is read when a store opens it. The first two tests let a store
 * write the file and then open another on the same path, once as written and once after splicing
 * in members and escapes the store did not write. The last writes broken text by hand and expects
 * the constructor to throw an error that names the file and the reason. Because reading happens in
 * the constructor, a test must have finished writing, with its stream closed, before it makes the
 * next store.
 */
#include "platform/server/AccountStore.h"
#include "platform/server/test/AccountFolderTest.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace
{

namespace fs = std::filesystem;
using corvane::server::AccountStore;
using corvane::server::test::fastIterations;
using AccountsFileTest = corvane::server::test::AccountFolderTest;

const std::string address = "127.0.0.1";

// Names that the file keeps escaped: quotes, a backslash, a tab, letters beyond ASCII and one
// beyond the basic plane.
TEST_F(AccountsFileTest, NamesThatNeedEscapesSurviveARestart)
{
    const std::string names[] = {"a \"quoted\" name", "back\\slash", "tab\there", "Zoë Ærø",
                                 "rocket \xF0\x9F\x9A\x80"};
    {
        AccountStore store(file, fastIterations);
        for (std::size_t i = 0; i < std::size(names); ++i)
        {
            const std::string from = "127.0.0." + std::to_string(i + 1);
            ASSERT_EQ(store.registerUser("u" + std::to_string(i) + "@example.org", names[i], "pass", from),
                      0u)
                << names[i];
        }
    }
    AccountStore reopened(file, fastIterations);
    // A login finds its account by name, so a name that came back changed by even one character
    // would be refused.
    for (const std::string& name : names)
        EXPECT_FALSE(reopened.login(name, "pass", address).empty()) << name;
    // Looks for a backslash followed by a "t", two characters in the file, where the name itself
    // holds one tab.
    EXPECT_NE(fileText().find("\\t"), std::string::npos) << "kept escaped";
}

// The file is read in windows of a MiB: what lies across their edges reads as a whole, members
// the store does not know are passed over, and escapes of every kind read as their characters.
TEST_F(AccountsFileTest, AFileOfSeveralWindowsWithMembersOfItsOwnIsRead)
{
    // This store stays open while its file is rewritten below, but is not used again, so it does
    // not write over the edited text.
    AccountStore first(file, fastIterations);
    ASSERT_EQ(first.registerUser("ada@example.org", "ada", "pass", address), 0u);
    const std::string token = first.login("ada", "pass", address);
    ASSERT_FALSE(token.empty());
    std::string text;
    {
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // An account with an escaped name and a member of its own.
    const std::string escaped =
        R"({"user": "b\u00f6b", "extra": {"x": 1}, "email": "b@example.org", "salt": "s", "iterations": 1, "hash": "h"}, )";
    // The first "[" has to open the accounts array. The new account goes before ada's and ends in
    // a comma, which is valid because ada's account follows it.
    text.insert(text.find('[') + 1, escaped);
    // Before the accounts: an unknown member of three MiB and nested values of every kind.
    const std::string own =
        R"("note": ")" + std::string(3 << 20, 'x') +
        R"(", "more": [1, -2.5e3, 0, true, false, null, {"a": [[{}], "\u00e9\ud83d\ude80\n"]}], )";
    // Must come after the account was put in: this text has brackets of its own, and the search
    // for the first "[" would have ended in them. Its 3,145,728 letters push the accounts past the
    // first window.
    text.insert(text.find('{') + 1, own);
    // The stream is a temporary that closes at the end of this statement, so the whole text is in
    // the file before the store opens it.
    std::ofstream(file, std::ios::trunc) << text;

    AccountStore reopened(file, fastIterations);
    EXPECT_TRUE(reopened.isSessionValid(token));
    EXPECT_FALSE(reopened.login("ada", "pass", address).empty());
    EXPECT_EQ(reopened.registerUser("c@example.org",
                                    "b\xC3\xB6"
                                    "b",
                                    "pass", address),
              servlo::UserNameTaken);
}

// A file that is no accounts file is refused with its name and why, whatever lies in it.
TEST_F(AccountsFileTest, AFileThatIsNoAccountsFileIsRefusedSayingWhy)
{
    // A complete account, used where the fault must lie in what surrounds it.
    const std::string account =
        R"({"user": "a", "email": "a@b.c", "salt": "s", "iterations": 1, "hash": "h"})";
    // Some accounts here lack other members too, yet the error expected is about the one given: a
    // bad value is reported as it is read, before the account is checked for what it lacks.
    // 4294967296 is 2^32, one more than 32 bits hold.
    const struct
    {
        const char* name;
        std::string text;
        std::string why;
    } cases[] = {
        {"empty", "", "the file ends before its accounts do"},
        {"cut short", R"({"accounts": [)" + account, "the file ends before its accounts do"},
        {"cut in a name", R"({"accounts": [{"user": "ad)", "the file ends before its accounts do"},
        {"no object", "[]", "the file holds no object"},
        {"text after it", R"({"accounts": []} x)", "Excess characters found after JSON end"},
        {"accounts that are no array", R"({"accounts": {}})", "\"accounts\" is no array"},
        {"an account that is no object", R"({"accounts": ["a"]})", "an account is no object"},
        {"an account without its hash",
         R"({"accounts": [{"user": "a", "email": "a@b.c", "salt": "s", "iterations": 1}]})",
         "an account without \"hash\""},
        {"a session without its token", R"({"sessions": [{"user": "a"}]})",
         "a session without \"token_sha256\""},
        {"a fraction of iterations", R"({"accounts": [{"iterations": 1.5}]})",
         "\"iterations\" holds no count"},
        {"negative iterations", R"({"accounts": [{"iterations": -1}]})", "\"iterations\" holds no count"},
        {"too many iterations", R"({"accounts": [{"iterations": 4294967296}]})",
         "\"iterations\" holds no count"},
        {"a name that is a number", R"({"accounts": [{"user": 7}]})", "\"user\" holds no text"},
        {"a name far too long", R"({"accounts": [{"user": ")" + std::string(70000, 'a') + R"("}]})",
         "\"user\" far longer than any account's"},
        {"a lone surrogate", R"({"accounts": [{"user": "\ud83d"}]})", "surrogate"},
        {"a raw line break in a name", "{\"accounts\": [{\"user\": \"a\nb\"}]}", "control character"},
        {"an unknown escape", R"({"accounts": [{"user": "\q"}]})", "escaped byte"},
        {"nested too deep", R"({"x": )" + std::string(100, '[') + std::string(100, ']') + "}",
         "nested deeper than 64"},
        {"a word misspelt", R"({"x": nul})", "expected 'l'"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The folder must exist first: an ofstream that cannot open its file reports nothing by
        // itself, and the store would then not see the text.
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file, std::ios::trunc) << c.text;
        try
        {
            AccountStore store(file, fastIterations);
            // Reached when the constructor returned, which means the broken file was accepted.
            ADD_FAILURE() << "read";
        }
        catch (const std::runtime_error& e)
        {
            const std::string error = e.what();
            // The path is part of what is checked, so a reason alone, without the file it is
            // about, does not pass.
            EXPECT_NE(error.find("accounts file " + file + ": "), std::string::npos) << error;
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
        }
    }
}

} // namespace
