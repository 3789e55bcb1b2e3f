#pragma once

#include "platform/server/AccountStore.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace corvane::server::test
{

// Few iterations keep the tests fast; the stored count is what verification uses.
constexpr unsigned fastIterations = 1000;

// An accounts file in a fresh folder of its own, and a clock the test moves on.
class AccountFolderTest : public ::testing::Test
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

    // A folder where the accounts file was: every write of it fails, also as root.
    void blockWrites() const
    {
        std::filesystem::rename(file, folder + "/away");
        std::filesystem::create_directory(file);
    }
    // The file back in its place.
    void allowWrites() const
    {
        std::filesystem::remove(file);
        std::filesystem::rename(folder + "/away", file);
    }

    // Moves the store's clock on.
    void advance(std::chrono::milliseconds time) { clockTime += time; }
    const AccountStore::Now clock = [this] { return clockTime; };

    std::string folder;
    std::string file;

private:
    AccountStore::Clock::time_point clockTime = AccountStore::Clock::now();
};

} // namespace corvane::server::test
