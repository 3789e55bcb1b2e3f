/*
 * Checks the small file reader that takes paths relative to a root folder, using a FixtureTree as
 * that root. Text, integers and folder listings each come back as an optional, so a missing file
 * or folder differs from an empty one.
 */
#include "platform/guard/SysfsTree.h"

#include "platform/guard/testing/FixtureTree.h"

#include <gtest/gtest.h>

using guard::SysfsTree;
using guard::testing::FixtureTree;

TEST(SysfsTree, ReadsTextWithoutTrailingLineEnds)
{
    FixtureTree fixture;
    fixture.write("sys/a", "Charging\n");
    // Leading blanks are kept, while the blank, carriage return and newline at the end all go.
    fixture.write("sys/b", "  up \r\n");
    const SysfsTree tree(fixture.root());
    EXPECT_EQ(tree.readText("sys/a"), "Charging");
    EXPECT_EQ(tree.readText("sys/b"), "  up");
    EXPECT_FALSE(tree.readText("sys/missing"));
}

TEST(SysfsTree, ReadsIntegersAndRefusesAnythingElse)
{
    FixtureTree fixture;
    // The whole text has to be a number, apart from its line end: "12abc" is refused and not read
    // as 12, and an empty file is not 0.
    const std::pair<const char*, std::optional<long long>> cases[] = {{"42\n", 42},
                                                                      {"-7", -7},
                                                                      {"45000000\n", 45000000},
                                                                      {"", std::nullopt},
                                                                      {"12abc", std::nullopt},
                                                                      {"N/A\n", std::nullopt}};
    const SysfsTree tree(fixture.root());
    for (const auto& [text, expected] : cases)
    {
        // Each pass overwrites the same file, as write() truncates it.
        fixture.write("value", text);
        EXPECT_EQ(tree.readInteger("value"), expected) << text;
    }
}

TEST(SysfsTree, ListsFolderEntriesInNameOrder)
{
    FixtureTree fixture;
    // Created out of name order, so that the sorted result is not just the order of creation.
    fixture.makeFolder("sys/class/x/BAT1");
    fixture.makeFolder("sys/class/x/AC");
    fixture.makeFolder("sys/class/x/BAT0");
    // The extra slash at the end of the root must not disturb the paths built from it.
    const SysfsTree tree(fixture.root() + "/");
    EXPECT_EQ(tree.list("sys/class/x"), (std::vector<std::string>{"AC", "BAT0", "BAT1"}));
    EXPECT_FALSE(tree.list("sys/class/none"));
}

TEST(SysfsTree, DefaultsToTheRealRoot)
{
    EXPECT_EQ(SysfsTree().path("proc/net/route"), "/proc/net/route");
    // An empty root means the real one, not the current folder.
    EXPECT_EQ(SysfsTree("").root(), "/");
}
