/*
 * Checks both directions of the result format: tfw::parseTestResultList reading JSON into
 * TestResult records and tfw::writeTestResultList turning records back into text. Error cases edit
 * one key of a valid record, or of its compute block, and compare the exact message. Writer tests
 * parse the output as plain JSON to see which keys are present, above all when the compute and gfx
 * blocks are left out. A round trip then joins writer and reader, and the last tests cover lenient
 * optional values and partly read lists. Construction values matter throughout, since they mark a
 * field as not set.
 */
#include "testfw/TestResult.h"

#include "testfw/test/JsonEdit.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>

using tfw::test::arrayOf;
using tfw::test::parsed;
using tfw::test::with;
using tfw::test::without;

namespace
{

// Contains the required record keys and a complete compute_result. That block may be absent as a
// whole, but once present its eight members are all required. Score, unit, the times and
// gfx_result are optional and left out.
const char* const validRecordText = R"({
  "version": 1, "test_id": "cl_tollek", "result_id": 0, "status": "OK", "error_string": "",
  "compute_result": {"configId": 0, "platformId": 0, "deviceId": 0, "iteration_count": 5,
                     "device_vendor": "v", "device_name": "n", "device_type": "CPU", "device_driver": "d"}
})";

// Results sit under a "results" key instead of forming a bare array. Assigning to a key of the
// null default value makes it an object.
zu::JsonValue listOf(const zu::JsonValue& record)
{
    zu::JsonValue json;
    json["results"] = arrayOf(record);
    return json;
}

std::string listTextOf(const zu::JsonValue& record)
{
    return zu::serializeJson(listOf(record), true);
}

// The edit receives the valid compute block and returns its replacement, which need not be an
// object: one case returns the number 5 to provoke the type error for the block itself.
std::string withCompute(const std::function<zu::JsonValue(const zu::JsonValue&)>& edit)
{
    const zu::JsonValue record = parsed(validRecordText);
    return listTextOf(with(record, "compute_result", edit(record["compute_result"])));
}

// Parses twice, with and without an error pointer, so each error case also proves that the pointer
// is optional. The message comes from the first call.
std::string readError(const std::string& text)
{
    std::vector<tfw::TestResult> results;
    std::string error;
    EXPECT_FALSE(tfw::parseTestResultList(text, results, &error));
    EXPECT_FALSE(tfw::parseTestResultList(text, results, nullptr));
    return error;
}

// A failed parse is recorded but does not stop the caller, which may then get fewer records than
// expected. Callers that index the result therefore assert its size first.
std::vector<tfw::TestResult> readBack(const std::string& text)
{
    std::vector<tfw::TestResult> results;
    std::string error;
    EXPECT_TRUE(tfw::parseTestResultList(text, results, &error)) << error;
    return results;
}

// Goes around the tfw reader on purpose of seeing the raw keys: the reader fills absent ones with
// defaults, which would hide whether a block was written. The record is returned by value because
// the parsed document is a temporary.
zu::JsonValue writtenRecord(const tfw::TestResult& result)
{
    return parsed(tfw::writeTestResultList({result}, false))["results"][0];
}

// Sets the fields to values that differ from the construction values, version 2 instead of 1 for
// example, so a field lost on the way shows up as a difference. A field added to TestResult should
// be set here too, or the round trip won't exercise it.
tfw::TestResult fullResult()
{
    tfw::TestResult r;
    r.version = 2;
    r.test_id = "cl_zarvex";
    r.result_id = 4;
    r.status = tfw::TestResult::CANCELLED;
    r.error_string = "Test cancelled";
    // 12.625, like 59.5 for fps below, is an exact binary fraction, so the round trip can be
    // compared with plain equality.
    r.score = 12.625;
    r.unit = "frames";
    r.load_time = 100;
    r.elapsed_time = 2000;
    r.measured_time = 1800;
    // Filled by position: configId, platformId, deviceId, iteration_count, then vendor, name, type
    // and driver. Swapping two members of the same type would still compile and put the values in
    // the wrong places.
    r.compute_result = {1, 0, 2, 300, "Vendor", "Device", "GPU", "1.2.3"};
    r.gfx_result.fps = 59.5;
    r.gfx_result.frame_count = 120;
    r.gfx_result.egl_config_id = 3;
    r.gfx_result.frametimes = {16, 17, 15};
    r.gfx_result.vendor = "Mesa";
    r.gfx_result.renderer = "llvmpipe";
    r.gfx_result.graphics_version = "4.5";
    r.gfx_result.surface_width = 1920;
    r.gfx_result.surface_height = 1080;
    r.gfx_result.extra_data = {"0.5", "1"};
    return r;
}

// Compares member by member, so a failure names the field and later fields are still checked. A
// new field goes unnoticed until it is added to this list. Doubles are compared exactly, without a
// tolerance.
void expectSameResult(const tfw::TestResult& a, const tfw::TestResult& b)
{
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.test_id, b.test_id);
    EXPECT_EQ(a.result_id, b.result_id);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.error_string, b.error_string);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.unit, b.unit);
    EXPECT_EQ(a.load_time, b.load_time);
    EXPECT_EQ(a.elapsed_time, b.elapsed_time);
    EXPECT_EQ(a.measured_time, b.measured_time);
    const tfw::ComputeResult& ca = a.compute_result;
    const tfw::ComputeResult& cb = b.compute_result;
    EXPECT_EQ(ca.configId, cb.configId);
    EXPECT_EQ(ca.platformId, cb.platformId);
    EXPECT_EQ(ca.deviceId, cb.deviceId);
    EXPECT_EQ(ca.iteration_count, cb.iteration_count);
    EXPECT_EQ(ca.device_vendor, cb.device_vendor);
    EXPECT_EQ(ca.device_name, cb.device_name);
    EXPECT_EQ(ca.device_type, cb.device_type);
    EXPECT_EQ(ca.device_driver, cb.device_driver);
    const tfw::GfxResult& ga = a.gfx_result;
    const tfw::GfxResult& gb = b.gfx_result;
    EXPECT_EQ(ga.fps, gb.fps);
    EXPECT_EQ(ga.frame_count, gb.frame_count);
    EXPECT_EQ(ga.egl_config_id, gb.egl_config_id);
    EXPECT_EQ(ga.frametimes, gb.frametimes);
    EXPECT_EQ(ga.vendor, gb.vendor);
    EXPECT_EQ(ga.renderer, gb.renderer);
    EXPECT_EQ(ga.graphics_version, gb.graphics_version);
    EXPECT_EQ(ga.surface_width, gb.surface_width);
    EXPECT_EQ(ga.surface_height, gb.surface_height);
    EXPECT_EQ(ga.extra_data, gb.extra_data);
}

// Unlike a ready string, the text is a function, so the JSON is built inside the running test and
// not while the cases are registered.
struct ResultErrorCase
{
    const char* name;
    std::function<std::string()> text;
    const char* error;
};

// Prints the case by its name, as the std::function member has no readable form of its own.
void PrintTo(const ResultErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

// One stateless fixture shared by three instantiations, for the list level, the record fields and
// the compute fields.
class TestResultErrorTest : public testing::TestWithParam<ResultErrorCase>
{
};

// The lambda keeps the bare key pointer and runs much later, so callers must pass string literals
// or other text that outlives registration. The same holds for the three helpers that follow.
ResultErrorCase recordWithout(const char* name, const char* key, const char* error)
{
    return {name, [key] { return listTextOf(without(parsed(validRecordText), key)); }, error};
}

// valueText is a one-element array whose content replaces the field: R"(["1"])" puts the string
// "1" where a number belongs, and "[null]" puts a null there.
ResultErrorCase recordWith(const char* name, const char* key, const char* valueText, const char* error)
{
    return {name,
            [key, valueText] { return listTextOf(with(parsed(validRecordText), key, parsed(valueText)[0])); },
            error};
}

// Two lambdas are nested: the outer one is the delayed text, the inner one the edit that
// withCompute applies to the block. Both capture the key by value, because this function has
// returned by the time they run.
ResultErrorCase computeWithout(const char* name, const char* key, const char* error)
{
    return {name, [key] { return withCompute([key](const zu::JsonValue& c) { return without(c, key); }); },
            error};
}

// Counterpart of recordWith one level down; the rest of the record stays valid, so the reported
// error can only stem from the compute member.
ResultErrorCase computeWith(const char* name, const char* key, const char* valueText, const char* error)
{
    return {name,
            [key, valueText]
            {
                return withCompute([key, valueText](const zu::JsonValue& c)
                                   { return with(c, key, parsed(valueText)[0]); });
            },
            error};
}

} // namespace

// The text is built by the call here, then readError checks both refusals and hands back the
// message.
TEST_P(TestResultErrorTest, ParseFailsWithTheText)
{
    EXPECT_EQ(readError(GetParam().text()), GetParam().error);
}

// Values are given as one-element arrays, since a bare scalar is no JSON text here.
INSTANTIATE_TEST_SUITE_P(
    ListLevel, TestResultErrorTest,
    testing::Values(
        ResultErrorCase{"EmptyText", [] { return ""; }, "Object is null: json for object 'TestResult'"},
        ResultErrorCase{"ResultsAbsent", [] { return "{}"; }, "Value of required field is null: 'results'"},
        ResultErrorCase{"ResultsNull", [] { return R"({"results": null})"; },
                        "Value of required field is null: 'results'"},
        ResultErrorCase{"ResultsObject", [] { return R"({"results": {}})"; },
                        "Type of required field  is incorrect: 'results'"},
        ResultErrorCase{"ComputeNotObject",
                        [] { return withCompute([](const zu::JsonValue&) { return parsed("[5]")[0]; }); },
                        "Type of required field  is incorrect: 'results[].compute_result'"},
        ResultErrorCase{"SyntaxError", [] { return "[1,]"; }, "JSON parser error at line 1 byte 4"}),
    [](const testing::TestParamInfo<ResultErrorCase>& info) { return std::string(info.param.name); });

// Three kinds of message are told apart: absent or null, wrong JSON type, and right type with an
// unknown value. The last applies to status, where "ok" and the empty string are strings but match
// no status, so the match is case-sensitive. A null result_id gives the same text as an absent key
// would. Expected texts must match to the character, double space included.
INSTANTIATE_TEST_SUITE_P(
    RecordFields, TestResultErrorTest,
    testing::Values(
        recordWithout("VersionAbsent", "version", "Value of required field is null: 'results[].version'"),
        recordWith("VersionString", "version", R"(["1"])",
                   "Type of required field  is incorrect: 'results[].version'"),
        recordWithout("TestIdAbsent", "test_id", "Value of required field is null: 'results[].test_id'"),
        recordWith("TestIdNumber", "test_id", "[1]",
                   "Type of required field  is incorrect: 'results[].test_id'"),
        recordWith("ResultIdNull", "result_id", "[null]",
                   "Value of required field is null: 'results[].result_id'"),
        recordWith("ResultIdBoolean", "result_id", "[true]",
                   "Type of required field  is incorrect: 'results[].result_id'"),
        recordWithout("StatusAbsent", "status", "Value of required field is null: 'results[].status'"),
        recordWith("StatusNumber", "status", "[0]",
                   "Type of required field  is incorrect: 'results[].status'"),
        recordWith("StatusLowerCase", "status", R"(["ok"])",
                   "Value of required field is incorrect: 'results[].status'"),
        recordWith("StatusEmpty", "status", R"([""])",
                   "Value of required field is incorrect: 'results[].status'"),
        recordWithout("ErrorStringAbsent", "error_string",
                      "Value of required field is null: 'results[].error_string'"),
        recordWith("ErrorStringObject", "error_string", "[{}]",
                   "Type of required field  is incorrect: 'results[].error_string'")),
    [](const testing::TestParamInfo<ResultErrorCase>& info) { return std::string(info.param.name); });

// Covers each of the eight members once as absent and once with a wrong type; device_driver gets
// an explicit null as well. The path in the message names the block, as in
// 'results[].compute_result.configId', which separates these errors from those of the record
// itself.
INSTANTIATE_TEST_SUITE_P(
    ComputeFields, TestResultErrorTest,
    testing::Values(
        computeWithout("ConfigIdAbsent", "configId",
                       "Value of required field is null: 'results[].compute_result.configId'"),
        computeWith("ConfigIdString", "configId", R"(["0"])",
                    "Type of required field  is incorrect: 'results[].compute_result.configId'"),
        computeWithout("PlatformIdAbsent", "platformId",
                       "Value of required field is null: 'results[].compute_result.platformId'"),
        computeWith("PlatformIdString", "platformId", R"(["0"])",
                    "Type of required field  is incorrect: 'results[].compute_result.platformId'"),
        computeWithout("DeviceIdAbsent", "deviceId",
                       "Value of required field is null: 'results[].compute_result.deviceId'"),
        computeWith("DeviceIdString", "deviceId", R"(["0"])",
                    "Type of required field  is incorrect: 'results[].compute_result.deviceId'"),
        computeWithout("IterationCountAbsent", "iteration_count",
                       "Value of required field is null: 'results[].compute_result.iteration_count'"),
        computeWith("IterationCountString", "iteration_count", R"(["5"])",
                    "Type of required field  is incorrect: 'results[].compute_result.iteration_count'"),
        computeWithout("DeviceVendorAbsent", "device_vendor",
                       "Value of required field is null: 'results[].compute_result.device_vendor'"),
        computeWith("DeviceVendorNumber", "device_vendor", "[1]",
                    "Type of required field  is incorrect: 'results[].compute_result.device_vendor'"),
        computeWithout("DeviceNameAbsent", "device_name",
                       "Value of required field is null: 'results[].compute_result.device_name'"),
        computeWith("DeviceNameNumber", "device_name", "[1]",
                    "Type of required field  is incorrect: 'results[].compute_result.device_name'"),
        computeWithout("DeviceTypeAbsent", "device_type",
                       "Value of required field is null: 'results[].compute_result.device_type'"),
        computeWith("DeviceTypeNumber", "device_type", "[1]",
                    "Type of required field  is incorrect: 'results[].compute_result.device_type'"),
        computeWithout("DeviceDriverAbsent", "device_driver",
                       "Value of required field is null: 'results[].compute_result.device_driver'"),
        computeWith("DeviceDriverNull", "device_driver", "[null]",
                    "Value of required field is null: 'results[].compute_result.device_driver'"),
        computeWith("DeviceDriverBoolean", "device_driver", "[false]",
                    "Type of required field  is incorrect: 'results[].compute_result.device_driver'")),
    [](const testing::TestParamInfo<ResultErrorCase>& info) { return std::string(info.param.name); });

// The throwing variant is called directly; parseTestResultList reports the same kind of failure
// through its return value.
TEST(TestResultTest, ReadTestResultListRaisesForANullValue)
{
    std::vector<tfw::TestResult> results;
    EXPECT_THROW(tfw::readTestResultList(zu::JsonValue(), results), std::runtime_error);
}

// Numbers start at -1 and not 0 because 0 is a real measurement: the writer treats an iteration
// count or fps of 0 as set. Changing a default here would therefore also change which blocks are
// written.
TEST(TestResultTest, ConstructionValues)
{
    tfw::TestResult r;
    EXPECT_EQ(r.version, 1);
    EXPECT_TRUE(r.test_id.empty());
    EXPECT_EQ(r.result_id, -1);
    EXPECT_EQ(r.status, tfw::TestResult::OK);
    EXPECT_TRUE(r.error_string.empty());
    EXPECT_EQ(r.score, -1.0);
    EXPECT_TRUE(r.unit.empty());
    EXPECT_EQ(r.load_time, -1);
    EXPECT_EQ(r.elapsed_time, -1);
    EXPECT_EQ(r.measured_time, -1);
    EXPECT_EQ(r.compute_result.configId, -1);
    EXPECT_EQ(r.compute_result.platformId, -1);
    EXPECT_EQ(r.compute_result.deviceId, -1);
    EXPECT_EQ(r.compute_result.iteration_count, -1);
    EXPECT_TRUE(r.compute_result.device_vendor.empty());
    EXPECT_TRUE(r.compute_result.device_name.empty());
    EXPECT_TRUE(r.compute_result.device_type.empty());
    EXPECT_TRUE(r.compute_result.device_driver.empty());
    EXPECT_EQ(r.gfx_result.fps, -1.0);
    EXPECT_EQ(r.gfx_result.frame_count, -1);
    EXPECT_EQ(r.gfx_result.egl_config_id, -1);
    EXPECT_TRUE(r.gfx_result.frametimes.empty());
    EXPECT_TRUE(r.gfx_result.vendor.empty());
    EXPECT_TRUE(r.gfx_result.renderer.empty());
    EXPECT_TRUE(r.gfx_result.graphics_version.empty());
    EXPECT_EQ(r.gfx_result.surface_width, -1);
    EXPECT_EQ(r.gfx_result.surface_height, -1);
    EXPECT_TRUE(r.gfx_result.extra_data.empty());
}

TEST(TestResultTest, StatusTexts)
{
    // Ties the numeric status values to their texts. 4 and -1 lie just outside the range 0 to 3
    // and give an empty string instead of failing.
    const std::pair<int, const char*> cases[] = {
        {0, "OK"}, {1, "INCOMPATIBLE"}, {2, "CANCELLED"}, {3, "FAILED"}, {4, ""}, {-1, ""}};
    for (const auto& [status, text] : cases)
    {
        tfw::TestResult r;
        r.setStatus(static_cast<tfw::TestResult::Status>(status));
        EXPECT_EQ(r.statusString(), text) << status;
    }
}

// A status outside the enum can be written but not read back: 9 becomes the empty string, which
// the reader refuses as an incorrect value. Writing reports no error, so the problem only surfaces
// when the text is read.
TEST(TestResultTest, UnknownStatusIsWrittenEmptyAndRejected)
{
    tfw::TestResult r;
    r.setStatus(static_cast<tfw::TestResult::Status>(9));
    const std::string text = tfw::writeTestResultList({r}, false);
    // string() yields a C string, so STREQ is needed to compare the characters and not the
    // pointers.
    EXPECT_STREQ(parsed(text)["results"][0]["status"].string(), "");
    std::vector<tfw::TestResult> results;
    std::string error;
    EXPECT_FALSE(tfw::parseTestResultList(text, results, &error));
    EXPECT_EQ(error, "Value of required field is incorrect: 'results[].status'");
}

// The accessors and setters must work on the same public members that other code reads and writes
// directly, so each is checked against the member.
TEST(TestResultTest, SettersAndGfxAccessors)
{
    tfw::TestResult r;
    r.setScore(3.5);
    r.setErrorString("STATUS_NO_MULTICONTEXT_SUPPORT");
    r.gfx_result.vendor = "v";
    r.gfx_result.renderer = "r";
    r.gfx_result.graphics_version = "g";
    EXPECT_EQ(r.score, 3.5);
    EXPECT_EQ(r.error_string, "STATUS_NO_MULTICONTEXT_SUPPORT");
    EXPECT_EQ(r.gfx_result.getVendor(), "v");
    EXPECT_EQ(r.gfx_result.getRenderer(), "r");
    EXPECT_EQ(r.gfx_result.getGraphicsVersion(), "g");
}

// The writer has to emit "results" even for no records, since the reader refuses a text where that
// key is absent or null.
TEST(TestResultTest, EmptyListIsWrittenAsAnEmptyArrayAndReadsBack)
{
    const std::string text = tfw::writeTestResultList({}, false);
    const zu::JsonValue json = parsed(text);
    ASSERT_TRUE(json["results"].isArray());
    EXPECT_EQ(json["results"].size(), 0u);

    // Two leftover records make the later empty check meaningful: a successful parse replaces the
    // content of the vector and does not append to it.
    std::vector<tfw::TestResult> results(2);
    std::string error;
    EXPECT_TRUE(tfw::parseTestResultList(text, results, &error)) << error;
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(readBack(R"({"results": []})").empty());
}

TEST(TestResultTest, ConstructionValuesWriteNeitherBlock)
{
    const zu::JsonValue record = writtenRecord(tfw::TestResult());
    // The ten members are the plain fields from version to measured_time. They are written even
    // when they hold -1 or an empty string, so only the two blocks depend on their content.
    EXPECT_EQ(record.size(), 10u);
    EXPECT_FALSE(record.hasMember("compute_result"));
    EXPECT_FALSE(record.hasMember("gfx_result"));
    EXPECT_STREQ(record["status"].string(), "OK");
}

// The compute block appears when iteration_count differs from -1 or when the device name or driver
// is not empty. One field is set per case, which shows that each is enough alone.
TEST(TestResultTest, ComputeBlockIsWrittenForIterationsNameOrDriver)
{
    // std::function gives the lambdas, whose types all differ, one common type so they fit into a
    // single array.
    const std::pair<const char*, std::function<void(tfw::ComputeResult&)>> cases[] = {
        {"iteration_count 0", [](tfw::ComputeResult& c) { c.iteration_count = 0; }},
        {"device_name", [](tfw::ComputeResult& c) { c.device_name = "n"; }},
        {"device_driver", [](tfw::ComputeResult& c) { c.device_driver = "d"; }},
    };
    for (const auto& [name, set] : cases)
    {
        tfw::TestResult r;
        set(r.compute_result);
        const zu::JsonValue record = writtenRecord(r);
        ASSERT_TRUE(record.hasMember("compute_result")) << name;
        // Once triggered, the block is written whole, with unset members at their defaults. That
        // is needed because the reader demands all eight of them.
        EXPECT_EQ(record["compute_result"].size(), 8u) << name;
    }

    // These fields alone don't trigger the block, so their values are dropped on writing. A result
    // that has only a vendor, for instance, comes back with an empty one.
    const std::pair<const char*, std::function<void(tfw::ComputeResult&)>> omitted[] = {
        {"device_type", [](tfw::ComputeResult& c) { c.device_type = "CPU"; }},
        {"device_vendor", [](tfw::ComputeResult& c) { c.device_vendor = "v"; }},
        {"ids", [](tfw::ComputeResult& c) { c.configId = c.platformId = c.deviceId = 0; }},
    };
    for (const auto& [name, set] : omitted)
    {
        tfw::TestResult r;
        set(r.compute_result);
        EXPECT_FALSE(writtenRecord(r).hasMember("compute_result")) << name;
    }
}

// In contrast to the compute block, nearly every gfx field is a trigger, ids and vendor included.
// Setting numbers to 0 shows that the writer compares with the -1 default and doesn't ask for a
// positive value.
TEST(TestResultTest, GfxBlockIsWrittenForAnyValueButFrameTimes)
{
    const std::pair<const char*, std::function<void(tfw::GfxResult&)>> cases[] = {
        {"fps", [](tfw::GfxResult& g) { g.fps = 0; }},
        {"frame_count", [](tfw::GfxResult& g) { g.frame_count = 0; }},
        {"surface_width", [](tfw::GfxResult& g) { g.surface_width = 0; }},
        {"surface_height", [](tfw::GfxResult& g) { g.surface_height = 0; }},
        {"egl_config_id", [](tfw::GfxResult& g) { g.egl_config_id = 0; }},
        {"vendor", [](tfw::GfxResult& g) { g.vendor = "v"; }},
        {"renderer", [](tfw::GfxResult& g) { g.renderer = "r"; }},
        {"graphics_version", [](tfw::GfxResult& g) { g.graphics_version = "4.5"; }},
        {"extra_data", [](tfw::GfxResult& g) { g.extra_data = {"x"}; }},
    };
    for (const auto& [name, set] : cases)
    {
        tfw::TestResult r;
        set(r.gfx_result);
        const zu::JsonValue record = writtenRecord(r);
        ASSERT_TRUE(record.hasMember("gfx_result")) << name;
        const zu::JsonValue& gfx = record["gfx_result"];
        // Two members that most cases leave unset stand in for the fixed part of the block,
        // showing that it is written as a whole.
        EXPECT_TRUE(gfx.hasMember("fps") && gfx.hasMember("surface_height")) << name;
        // The two arrays are the exception to that: each is written only when it has elements, so
        // extra_data shows up in its own case alone and frametimes in none of them.
        EXPECT_EQ(gfx.hasMember("extra_data"), !r.gfx_result.extra_data.empty()) << name;
        EXPECT_FALSE(gfx.hasMember("frametimes")) << name;
    }

    // Frame times without any other gfx value are lost on writing, even though the array is not
    // empty.
    tfw::TestResult onlyTimes;
    onlyTimes.gfx_result.frametimes = {16, 17};
    EXPECT_FALSE(writtenRecord(onlyTimes).hasMember("gfx_result"));

    tfw::TestResult withTimes = onlyTimes;
    // Adding fps to the same record brings in the block, and the frame times come with it.
    withTimes.gfx_result.fps = 60;
    // Copied and not bound by reference, since the record it is taken from is a temporary that
    // dies at the end of the line.
    const zu::JsonValue gfx = writtenRecord(withTimes)["gfx_result"];
    // Eight fixed members plus frametimes make 9; the empty extra_data is left out.
    EXPECT_EQ(gfx.size(), 9u);
    ASSERT_TRUE(gfx["frametimes"].isArray());
    EXPECT_EQ(gfx["frametimes"][1].number(), 17);
}

// The three records cover both blocks, neither block, and the compute block alone.
TEST(TestResultTest, WriteAndReadBackGivesTheSameRecords)
{
    tfw::TestResult computeOnly;
    computeOnly.test_id = "cl_tollek";
    computeOnly.status = tfw::TestResult::FAILED;
    // Needed to get the block written at all: a device_type by itself would not trigger it, and
    // "CPU" would come back empty.
    computeOnly.compute_result.iteration_count = 0;
    computeOnly.compute_result.device_type = "CPU";
    const std::vector<tfw::TestResult> original = {fullResult(), tfw::TestResult(), computeOnly};

    // The layout flag may change only the whitespace, so both settings must give back equal
    // records.
    for (bool compact : {false, true})
    {
        const std::vector<tfw::TestResult> back = readBack(tfw::writeTestResultList(original, compact));
        // A size mismatch ends the test before back[i] could run past the end.
        ASSERT_EQ(back.size(), original.size());
        for (size_t i = 0; i < original.size(); ++i)
        {
            // Adds the record's index to failure output, since the messages from expectSameResult
            // look the same for each record.
            SCOPED_TRACE(i);
            expectSameResult(original[i], back[i]);
        }
    }
}

// Required fields of the wrong type fail the parse, but optional ones quietly fall back to their
// defaults: the string "5" is not converted and leaves score at -1, and a null elapsed_time stays
// at -1. A misspelt type in an optional field therefore goes unreported.
TEST(TestResultTest, OptionalValuesOfOtherKindsReadAsDefaults)
{
    const std::vector<tfw::TestResult> back = readBack(R"({"results": [{
        "version": 1.9, "test_id": "t", "result_id": 2, "status": "FAILED", "error_string": "e",
        "score": "5", "unit": 3, "load_time": 10.8, "elapsed_time": null, "measured_time": -4.5,
        "gfx_result": {"fps": "60", "frame_count": 12.5, "vendor": 1,
                       "extra_data": ["a", 2, null], "frametimes": [16.9, "x", -3.2]}}]})");
    ASSERT_EQ(back.size(), 1u);
    const tfw::TestResult& r = back[0];
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.status, tfw::TestResult::FAILED);
    EXPECT_EQ(r.score, -1.0);
    EXPECT_EQ(r.unit, "");
    // Fractions are cut toward zero and not rounded, so 10.8 gives 10. The negative measured_time
    // shows the difference from rounding down: -4.5 becomes -4 where a floor would give -5.
    EXPECT_EQ(r.load_time, 10);
    EXPECT_EQ(r.elapsed_time, -1);
    EXPECT_EQ(r.measured_time, -4);
    EXPECT_EQ(r.gfx_result.fps, -1.0);
    EXPECT_EQ(r.gfx_result.frame_count, 12);
    EXPECT_EQ(r.gfx_result.vendor, "");
    // Elements of the wrong kind keep their place as empty strings, so the positions of later
    // elements don't shift.
    EXPECT_EQ(r.gfx_result.extra_data, (std::vector<std::string>{"a", "", ""}));
    // In this array a non-number becomes 0, not the -1 used for scalar fields. The neighbours are
    // cut as usual, 16.9 to 16 and -3.2 to -3.
    EXPECT_EQ(r.gfx_result.frametimes, (std::vector<int>{16, 0, -3}));
    // The text has no compute_result at all, which is accepted and leaves the block at its
    // construction values.
    EXPECT_EQ(r.compute_result.iteration_count, -1);
}

// Reading stops at the second record, which lacks error_string, and the first remains in the
// vector although the call returns false. The failing record itself is not added, so the size is
// 1.
TEST(TestResultTest, RecordsBeforeAFailingOneStay)
{
    zu::JsonValue json = listOf(parsed(validRecordText));
    json["results"].push_back(without(parsed(validRecordText), "error_string"));
    std::vector<tfw::TestResult> results;
    std::string error;
    EXPECT_FALSE(tfw::parseTestResultList(zu::serializeJson(json, false), results, &error));
    EXPECT_EQ(error, "Value of required field is null: 'results[].error_string'");
    ASSERT_EQ(results.size(), 1u);
    // Shows that the kept record was read through to the last member of its compute block and is
    // not a half-filled one.
    EXPECT_EQ(results[0].compute_result.device_driver, "d");
}
