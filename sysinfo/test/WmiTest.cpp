/*
 * Runs WMI-style queries against a temporary file tree and checks the printed lines, the status
 * codes and the walk over the results. Each query test points the shared collector settings at its
 * own tree before it queries, since the query call takes no root of its own. The remaining tests
 * need no tree: they check the typed property readers on a hand-built object and the clean-up of
 * system text.
 */
#include "sysinfo/Wmi.h"

#include "platform/guard/testing/FixtureTree.h"
#include "platform/wmi/Queries.h"
#include "sysinfo/CollectorSettings.h"

#include <gtest/gtest.h>

namespace
{

using guard::testing::FixtureTree;

struct QueryLines
{
    std::string lines;
    int32_t status;
    bool walked;
};

QueryLines runQuery(const std::string& nameSpace, const std::string& query)
{
    testing::internal::CaptureStdout();
    sysinfo::WmiConnection connection = sysinfo::wmiQuery(nameSpace, query);
    // Read before wmiNext, because stepping past the last object changes connection.status. A
    // query without results can therefore report status 0 here and still have walked false.
    const int32_t status = connection.status;
    const bool walked = sysinfo::wmiNext(connection);
    sysinfo::wmiClose(connection);
    // Fetching the text also ends the capture, which has to happen before the next runQuery starts
    // one. The lines cover opening, stepping and closing.
    return {testing::internal::GetCapturedStdout(), status, walked};
}

TEST(WmiQuery, FailingStepsPrintTheirLines)
{
    FixtureTree tree;
    sysinfo::setCollectorSettings({tree.root(), ""});

    // The printed code 0x8004100e has its top bit set, so a status of that kind is negative as
    // int32_t; the check relies on the sign alone.
    const QueryLines badNamespace = runQuery("ROOT\\NOWHERE", wmi::queries::computerSystem);
    EXPECT_EQ(badNamespace.lines, "Could not connect. Error code = 0x8004100e\n");
    EXPECT_LT(badNamespace.status, 0);
    EXPECT_FALSE(badNamespace.walked);

    const QueryLines badQuery = runQuery(wmi::queries::cimv2Namespace, "SELECT * FROM Win32_Fan");
    EXPECT_EQ(badQuery.lines, "Connected to WMI namespace\nQuery failed. Error code = 0x80041017\n");
    EXPECT_FALSE(badQuery.walked);

    // A query for another namespace's class is unknown there.
    EXPECT_LT(runQuery(wmi::queries::cimv2Namespace, wmi::queries::monitorIds).status, 0);

    // Nothing was written to the tree, so the query itself succeeds and simply yields no disk.
    const QueryLines empty = runQuery(wmi::queries::cimv2Namespace, wmi::queries::diskDrives);
    EXPECT_EQ(empty.lines, "Connected to WMI namespace\n");
    EXPECT_EQ(empty.status, 0);
    EXPECT_FALSE(empty.walked);
}

TEST(WmiQuery, ConnectionWalksToTheEnd)
{
    FixtureTree tree;
    // Two entries under sys/block stand for two disks, which gives the object count expected
    // below.
    tree.write("sys/block/sda/size", "8\n");
    tree.write("sys/block/sdb/size", "16\n");
    sysinfo::setCollectorSettings({tree.root(), ""});
    testing::internal::CaptureStdout();
    sysinfo::WmiConnection connection =
        sysinfo::wmiQuery(wmi::queries::cimv2Namespace, wmi::queries::diskDrives);
    int objects = 0;
    while (sysinfo::wmiNext(connection))
        ++objects;
    EXPECT_EQ(objects, 2);
    // The normal end of a walk is reported through status too, so a nonzero status after the loop
    // does not by itself mean failure.
    EXPECT_EQ(connection.status, wmi::status::noMoreObjects);
    EXPECT_EQ(connection.current, nullptr);
    sysinfo::wmiClose(connection);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(connection.locator);
    EXPECT_FALSE(connection.enumerator);
}

TEST(WmiReaders, ReadOnlyTheirTypes)
{
    wmi::ResultObject object;
    // The tab and the \x01 are control characters that the string reader drops, leaving
    // "ExampleDisk".
    object.set("Text", wmi::Variant::ofString("Example\tDisk\x01"));
    object.set("Size", wmi::Variant::ofString("2000398934016"));
    object.set("Binary", wmi::Variant::ofUInt64(1ull << 40));
    object.set("Count", wmi::Variant::ofInt32(-7));

    std::string text = "kept";
    EXPECT_TRUE(sysinfo::readWmiString(object, "Text", text));
    EXPECT_EQ(text, "ExampleDisk");
    // The preset text shows that a failed read, whether from a wrong type or a missing name,
    // leaves the output argument alone.
    text = "kept";
    EXPECT_FALSE(sysinfo::readWmiString(object, "Count", text));
    EXPECT_FALSE(sysinfo::readWmiString(object, "Missing", text));
    EXPECT_EQ(text, "kept");

    uint64_t value = 5;
    // A 64-bit number is accepted both as decimal text and as an unsigned variant, while the
    // signed Count is refused and leaves value at 5.
    EXPECT_TRUE(sysinfo::readWmiUInt64(object, "Size", value));
    EXPECT_EQ(value, 2000398934016ull);
    EXPECT_TRUE(sysinfo::readWmiUInt64(object, "Binary", value));
    EXPECT_EQ(value, 1ull << 40);
    value = 5;
    EXPECT_FALSE(sysinfo::readWmiUInt64(object, "Count", value));
    EXPECT_EQ(value, 5u);

    int32_t count = 0;
    EXPECT_TRUE(sysinfo::readWmiInt32(object, "Count", count));
    EXPECT_EQ(count, -7);
    EXPECT_FALSE(sysinfo::readWmiInt32(object, "Text", count));
}

TEST(SystemText, UnitsBecomeUtf8WithoutControls)
{
    struct Case
    {
        std::vector<int32_t> units;
        std::string text;
    };
    // A zero unit ends the text, so the X after DELL is lost. The expected text for 0xE9 is split
    // in two literals because a B directly after \xA9 would be read as another hex digit.
    const Case cases[] = {
        {{'D', 'E', 'L', 'L', 0, 'X'}, "DELL"},
        {{'A', 0xE9, 'B'},
         "A\xC3\xA9"
         "B"},
        // Only the low 16 bits count; a line feed is dropped.
        {{0x10041, '\n', 'C'}, "AC"},
        // A pair of surrogates is one character; a lone one is a blank.
        {{0xD83D, 0xDCBB, 0xD800, 'x'}, "\xF0\x9F\x92\xBB x"},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sysinfo::systemTextFromUnits(c.units), c.text);
    // The bytes C2 85 encode U+0085, a control character beyond ASCII, which is dropped just like
    // the carriage return and line feed.
    EXPECT_EQ(sysinfo::systemText("caf\xC3\xA9\r\n\xC2\x85"), "caf\xC3\xA9");
}

} // namespace
