/*
 * Checks the seed reader and the XML export against the committed seed file and small seeds
 * written inline. Most inline seeds share one valid test, "flow" with subresult 0, and vary only
 * the devices, so a fault can be pinned to one entry. The export is parsed back as a DOM and
 * compared by attribute, which leaves its indentation free to change.
 */
#include "tools/comparedb/Seed.h"

#include <QDomDocument>
#include <QFile>
#include <gtest/gtest.h>

using comparedb::Seed;

namespace
{

// A member of an object without the braces around it; seedWith adds those.
const char* const kTests =
    R"("tests": [{"string_id": "flow", "subresult_id": 0, "name": "Flow", "metric": "mpixel/sec"}])";

// Takes the text of a whole JSON array: "[]" gives an object with the one test and no devices.
QByteArray seedWith(const char* devices)
{
    // Starts with a QByteArray because two plain character pointers cannot be added.
    return QByteArray("{") + kTests + ", \"devices\": " + devices + "}";
}

} // namespace

TEST(SeedTest, CommittedSeedReads)
{
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tools/comparedb/compare_seed.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Seed seed;
    QString error;
    ASSERT_TRUE(comparedb::readSeed(file.readAll(), seed, error)) << error.toStdString();
    // The count of tests is exact, so a test added to the seed file needs a change here; devices
    // may be added freely.
    EXPECT_EQ(seed.tests.size(), 6);
    EXPECT_GE(seed.devices.size(), 10);
}

TEST(SeedTest, FaultsNameTheirEntry)
{
    struct Case
    {
        QByteArray json;
        const char* error;
    };
    // The expected texts are compared as beginnings, since the parser's offset and wording follow
    // "not valid JSON". Apart from the fault it shows, a case should be valid up to that point,
    // because reading stops at the first fault.
    const Case cases[] = {
        {"[1, 2]", "the seed must be a JSON object"},
        {"{\"tests\": [}", "not valid JSON"},
        {"{\"devices\": []}", "seed: \"tests\" must be an array"},
        {seedWith(R"([{"name": "", "results": []}])"), "devices[0]: \"name\" must be a non-empty text"},
        {seedWith(R"([{"name": "A", "results": []}, {"name": "A", "results": []}])"),
         "devices[1]: device name \"A\" repeats"},
        {seedWith(R"([{"name": "A", "results": [{"test": "ghost", "value": 1}]}])"),
         "devices[0].results[0]: no test ghost with subresult 0"},
        {seedWith(R"([{"name": "A", "results": [{"test": "flow", "subresult_id": 1, "value": 1}]}])"),
         "devices[0].results[0]: no test flow with subresult 1"},
        {seedWith(R"([{"name": "A", "results": [{"test": "flow", "value": "fast"}]}])"),
         "devices[0].results[0]: \"value\" must be a number"},
        {seedWith(R"([{"name": "A", "results": [{"test": "flow"}]}])"),
         "devices[0].results[0]: \"value\" is missing"},
        {R"({"tests": [{"string_id": "a", "name": "A", "metric": "m"}, {"string_id": "a", "name": "B", "metric": "m"}],
            "devices": []})",
         "tests[1]: test a subresult 0 repeats"},
        {R"({"tests": [{"string_id": "a", "subresult_id": 0.5, "name": "A", "metric": "m"}], "devices": []})",
         "tests[0]: \"subresult_id\" must be a small whole number"},
    };
    for (const Case& c : cases)
    {
        // Fresh for each case, so a message left by the case before cannot satisfy the check.
        Seed seed;
        QString error;
        EXPECT_FALSE(comparedb::readSeed(c.json, seed, error)) << c.json.constData();
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << error.toStdString();
    }
}

TEST(SeedTest, ExportCarriesEveryFieldInTheClientsShape)
{
    Seed seed;
    QString error;
    // The name holds the characters XML must escape, and 1e-7 is small enough to be written with
    // an exponent.
    ASSERT_TRUE(comparedb::readSeed(
        seedWith(R"([{"name": "O'Harrow <Vela> & Co", "os": "Lumos", "gpu": "G", "architecture": "x86_64",
                      "image": "/devices/v.png", "results": [{"test": "flow", "value": 0.1, "fps": 1e-7}]}])"),
        seed, error))
        << error.toStdString();

    QDomDocument document;
    ASSERT_TRUE(document.setContent(comparedb::exportXml(seed)));
    // Steps from compare to lists to tests. A missing element gives a null one whose attributes
    // are empty, so a wrong shape shows as failed comparisons and not as a crash.
    const QDomElement tests = document.documentElement().firstChildElement().firstChildElement();
    const QDomElement test = tests.firstChildElement();
    EXPECT_EQ(test.attribute("string_id"), "flow");
    EXPECT_EQ(test.attribute("subresult_id"), "0");
    EXPECT_EQ(test.attribute("name"), "Flow");
    EXPECT_EQ(test.attribute("metric"), "mpixel/sec");

    const QDomElement device = tests.nextSiblingElement().firstChildElement();
    EXPECT_EQ(device.attribute("name"), "O'Harrow <Vela> & Co");
    EXPECT_EQ(device.attribute("os"), "Lumos");
    EXPECT_EQ(device.attribute("image"), "/devices/v.png");
    const QDomElement result = device.firstChildElement();
    EXPECT_EQ(result.attribute("test"), "flow");
    EXPECT_EQ(result.attribute("subresult_id"), "0");
    // Shortest exact decimal, never the locale's.
    EXPECT_EQ(result.attribute("value"), "0.1");
    // The exponent has at least two digits, hence 1e-07 for 1e-7.
    EXPECT_EQ(result.attribute("fps"), "1e-07");
}
