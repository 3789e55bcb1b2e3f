/*
 * Checks the rules that manifest text must meet before it becomes a local path, a checksum or a
 * download address. Path splitting reports a bad path by throwing, while the MD5 and server checks
 * answer with a bool. The tests share no state and run in any order.
 */
#include "syncdir/src/ManifestChecks.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace syncdir
{
namespace
{

TEST(ManifestChecksTest, SplitsRelativePathsAtEitherSeparator)
{
    EXPECT_EQ(splitEntryPath("a"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(splitEntryPath("data/src_cl/k.cl"), (std::vector<std::string>{"data", "src_cl", "k.cl"}));
    EXPECT_EQ(splitEntryPath("a\\b"), (std::vector<std::string>{"a", "b"}));
    // Dots inside a name are fine; only a whole component of "." or ".." is refused.
    EXPECT_EQ(splitEntryPath("x..y/.hidden"), (std::vector<std::string>{"x..y", ".hidden"}));
}

TEST(ManifestChecksTest, RefusesPathsThatCouldLeaveTheFolder)
{
    // The last entry needs its explicit length of 3: built from the literal alone, the string
    // would stop at the NUL and be the valid path "a".
    const std::string refused[] = {"",   "../x", "a/../../x", "/etc/passwd",  "\\x", "a//b",
                                   "a/", "./a",  "a/./b",     "a\\..\\..\\x", "..",  std::string("a\0b", 3)};
    for (const std::string& path : refused)
    {
        try
        {
            splitEntryPath(path);
            ADD_FAILURE() << "accepted: " << path;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_NE(std::string(e.what()).find("Invalid path in manifest"), std::string::npos) << e.what();
        }
    }
}

TEST(ManifestChecksTest, Md5MustBe32LowerCaseHexDigits)
{
    EXPECT_TRUE(isMd5Hex("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_FALSE(isMd5Hex("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_FALSE(isMd5Hex("d41d8cd98f00b204e9800998ecf8427"));
    EXPECT_FALSE(isMd5Hex("d41d8cd98f00b204e9800998ecf8427e0"));
    // Exactly 32 characters, so a length check alone would let it through.
    EXPECT_FALSE(isMd5Hex("../../../../../../../../etc/pass"));
    EXPECT_FALSE(isMd5Hex(""));
}

TEST(ManifestChecksTest, SameServerComparesHostAndPort)
{
    EXPECT_TRUE(sameServer(Poco::URI("http://LocalHost:81/a"), Poco::URI("http://localhost:81/b")));
    // A URL without a port counts as the scheme's default, 80 for http.
    EXPECT_TRUE(sameServer(Poco::URI("http://h/a"), Poco::URI("http://h:80/b")));
    EXPECT_FALSE(sameServer(Poco::URI("http://h:81/"), Poco::URI("http://h:82/")));
    EXPECT_FALSE(sameServer(Poco::URI("http://other/"), Poco::URI("http://h/")));
}

} // namespace
} // namespace syncdir
