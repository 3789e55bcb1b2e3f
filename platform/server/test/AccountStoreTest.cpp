#include "platform/server/AccountStore.h"

#include "platform/servlo/Status.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace
{

using corvane::server::AccountStore;

// Few iterations keep the tests fast; the stored count is what verification uses.
constexpr unsigned fastIterations = 1000;

class AccountStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = std::string(std::getenv("HOME")) + "/accounts-XXXXXX";
        std::filesystem::create_directories(std::getenv("HOME"));
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        file = folder + "/sub/accounts.json";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string fileText() const
    {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string folder;
    std::string file;
};

TEST_F(AccountStoreTest, AccountsAndSessionsSurviveARestartWithoutSecretsInTheFile)
{
    std::string token;
    {
        AccountStore store(file, fastIterations);
        ASSERT_EQ(store.registerUser("ada@example.org", "ada", "Secret pass 1"), 0u);
        EXPECT_TRUE(store.login("ada", "wrong").empty());
        token = store.login("ada", "Secret pass 1");
        ASSERT_FALSE(token.empty());
        EXPECT_TRUE(store.isSessionValid(token));
    }
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(fileText().find("Secret pass 1"), std::string::npos);
    EXPECT_EQ(fileText().find(token), std::string::npos);

    AccountStore reopened(file, AccountStore::defaultIterations);
    EXPECT_TRUE(reopened.isSessionValid(token));
    EXPECT_FALSE(reopened.login("ada", "Secret pass 1").empty()) << "the stored iteration count is used";
    reopened.logout(token);
    EXPECT_FALSE(reopened.isSessionValid(token));
    reopened.logout("unknown token");
}

TEST_F(AccountStoreTest, EqualPasswordsGetDifferentHashes)
{
    AccountStore store(file, fastIterations);
    ASSERT_EQ(store.registerUser("a@example.org", "a", "same"), 0u);
    ASSERT_EQ(store.registerUser("b@example.org", "b", "same"), 0u);
    const std::string text = fileText();
    const auto first = text.find("\"hash\"");
    const auto second = text.find("\"hash\"", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(text.substr(first, 80), text.substr(second, 80));
}

TEST_F(AccountStoreTest, UnreadableFileIsRefused)
{
    std::filesystem::create_directories(folder + "/sub");
    std::ofstream(file) << "{ not json";
    EXPECT_THROW(AccountStore(file, fastIterations), std::runtime_error);
}

TEST(AccountStoreEmailTest, Validity)
{
    const struct
    {
        const char* email;
        bool valid;
    } cases[] = {{"ada@example.org", true},
                 {"a.b+c@mail.example.co", true},
                 {"", false},
                 {"ada", false},
                 {"@example.org", false},
                 {"ada@", false},
                 {"ada@example", false},
                 {"ada@.org", false},
                 {"ada@example.", false},
                 {"ada@exa..org", false},
                 {"a da@example.org", false},
                 {"ada@@example.org", false},
                 {"a@b@example.org", false},
                 {"ada@example.org\n", false}};
    for (const auto& c : cases)
        EXPECT_EQ(AccountStore::isValidEmail(c.email), c.valid) << '"' << c.email << '"';
    EXPECT_FALSE(AccountStore::isValidEmail(std::string(250, 'a') + "@example.org"));
}

} // namespace
