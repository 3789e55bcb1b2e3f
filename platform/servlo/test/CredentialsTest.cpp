/*
 * Checks that wiping empties both a filled and an already empty string, and that a copy of
 * credentials still gives the same name and password.
 */
#include "platform/servlo/Credentials.h"

#include <gtest/gtest.h>

namespace
{

TEST(CredentialsTest, WipeEmptiesAndReleasesTheText)
{
    std::string secret(100, 's');
    servlo::wipe(secret);
    EXPECT_TRUE(secret.empty());
    std::string empty;
    servlo::wipe(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(CredentialsTest, KeepsNameAndPasswordForTheRequest)
{
    const servlo::Credentials credentials("ada", "s3cret");
    const servlo::Credentials copy = credentials;
    EXPECT_EQ(copy.userName(), "ada");
    EXPECT_EQ(copy.password(), "s3cret");
}

} // namespace
