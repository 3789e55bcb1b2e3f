/*
 * Pins down what callers may rely on in servlo::Status: good and error are opposites, the text is
 * not empty even without a reason, and the code comes first in memory.
 */
#include "platform/servlo/Status.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{

TEST(StatusTest, IsExactlyOneOfGoodOrError)
{
    // Success alone is good; combined bits and a lone top bit both count as errors.
    const struct
    {
        std::uint32_t code;
        bool good;
    } cases[] = {{servlo::Success, true},
                 {servlo::InvalidCredentials, false},
                 {servlo::OutdatedVersion | servlo::NetworkError, false},
                 {servlo::NetworkError, false},
                 {servlo::ServerError, false},
                 {0x80000000u, false}};
    for (const auto& c : cases)
    {
        const servlo::Status status(c.code, "why");
        EXPECT_EQ(status.good(), c.good) << c.code;
        EXPECT_NE(status.good(), status.error()) << c.code;
    }
}

TEST(StatusTest, TextIsOkOrTheReason)
{
    EXPECT_EQ(servlo::Status::success().toString(), "OK");
    EXPECT_EQ(servlo::Status(servlo::InvalidCredentials, "Invalid user name or password").toString(),
              "Invalid user name or password");
    EXPECT_FALSE(servlo::Status(servlo::NetworkError, "").toString().empty());
}

TEST(StatusTest, CodeWordIsTheFirstMember)
{
    const servlo::Status status(servlo::UserNameTaken | servlo::InvalidEmail, "taken");
    std::uint32_t word = 0;
    // Copies the object's first four bytes, so a member or virtual-table pointer placed ahead of
    // the code would break this.
    std::memcpy(&word, &status, sizeof word);
    // 0x14 is 0x10 and 0x04 together, the two flags given above.
    EXPECT_EQ(word, 0x14u);
}

} // namespace
