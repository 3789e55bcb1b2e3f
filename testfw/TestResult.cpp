/*
 * Converts test results to JSON and back. writeTestResultList wraps the records in a "results"
 * array, and writeTestResult adds the compute and gfx blocks only when they hold something that
 * counts. On the way back, parseTestResultList and readTestResultList rebuild the records one by
 * one, and an absent block leaves the defaults of its struct. Those defaults, -1 and empty
 * strings, mean "not set" on both sides, so the writer's tests and the reader's fallbacks must
 * stay in step with them.
 */
#include "testfw/TestResult.h"

#include "testfw/JsonFields.h"

#include <stdexcept>

namespace tfw
{

using namespace fields;

namespace
{

// Indexed by TestResult::Status: the position of a name is its enum value, so "CANCELLED" at index
// 2 is CANCELLED = 2. A new status needs its name at the matching place here and a higher
// statusCount, as both directions use this table.
const char* const statusNames[] = {"OK", "INCOMPATIBLE", "CANCELLED", "FAILED"};
constexpr int statusCount = 4;

// Decides whether the block is written at all. Only the iteration count, device name and driver
// count; a result with just ids, vendor or device type set is treated as empty.
bool hasComputeData(const ComputeResult& result)
{
    return result.iteration_count != -1 || !result.device_name.empty() || !result.device_driver.empty();
}

// Frame times alone do not make a gfx block worth writing.
bool hasGfxData(const GfxResult& result)
{
    return result.fps != -1.0 || result.frame_count != -1 || result.surface_width != -1 ||
           result.surface_height != -1 || result.egl_config_id != -1 || !result.vendor.empty() ||
           !result.renderer.empty() || !result.graphics_version.empty() || !result.extra_data.empty();
}

TestResult::Status readStatus(const zu::JsonValue& json)
{
    // The index found in the table is the enum value itself, so "FAILED" gives 3 and the cast
    // below needs no mapping. A name not in the table gives a negative index and is an error.
    const int index =
        indexOfName(statusNames, statusCount, requiredString(json, "status", "results[].status"));
    if (index < 0)
        throwBadValue("results[].status");
    return static_cast<TestResult::Status>(index);
}

} // namespace

std::string TestResult::statusString() const
{
    // The status may hold any int, so both bounds are checked before the table is indexed: 3 gives
    // "FAILED", while 4 or -1 gives the empty string.
    const int index = static_cast<int>(status);
    return index >= 0 && index < statusCount ? statusNames[index] : "";
}

// All eight fields are written even when unset, because readComputeResult requires every one of
// them.
void writeComputeResult(const ComputeResult& result, zu::JsonValue& json)
{
    json["configId"] = result.configId;
    json["platformId"] = result.platformId;
    json["deviceId"] = result.deviceId;
    json["iteration_count"] = result.iteration_count;
    json["device_vendor"] = result.device_vendor;
    json["device_name"] = result.device_name;
    json["device_type"] = result.device_type;
    json["device_driver"] = result.device_driver;
}

void writeGfxResult(const GfxResult& result, zu::JsonValue& json)
{
    json["fps"] = result.fps;
    json["frame_count"] = result.frame_count;
    json["egl_config_id"] = result.egl_config_id;
    json["vendor"] = result.vendor;
    json["renderer"] = result.renderer;
    json["graphics_version"] = result.graphics_version;
    json["surface_width"] = result.surface_width;
    json["surface_height"] = result.surface_height;
    // The two lists are written only when they have elements; the reader takes a missing list as
    // empty.
    if (!result.extra_data.empty())
    {
        zu::JsonValue& extra = json["extra_data"];
        for (const std::string& text : result.extra_data)
            extra.push_back(zu::JsonValue(text));
    }
    if (!result.frametimes.empty())
    {
        zu::JsonValue& times = json["frametimes"];
        for (int time : result.frametimes)
            times.push_back(time);
    }
}

void writeTestResult(const TestResult& result, zu::JsonValue& json)
{
    // The plain fields are written whether set or not, so an unset score appears as -1.
    json["version"] = result.version;
    json["test_id"] = result.test_id;
    json["result_id"] = result.result_id;
    json["status"] = result.statusString();
    json["error_string"] = result.error_string;
    json["score"] = result.score;
    json["unit"] = result.unit;
    json["load_time"] = result.load_time;
    json["elapsed_time"] = result.elapsed_time;
    json["measured_time"] = result.measured_time;
    // The key is looked up inside the branch, so a result without compute data gets no
    // "compute_result" entry, and readTestResult then keeps the defaults. The gfx block below
    // works the same way.
    if (hasComputeData(result.compute_result))
        writeComputeResult(result.compute_result, json["compute_result"]);
    if (hasGfxData(result.gfx_result))
        writeGfxResult(result.gfx_result, json["gfx_result"]);
}

std::string writeTestResultList(const std::vector<TestResult>& results, bool compact)
{
    zu::JsonValue json;
    // An empty list is still an array: the host's reader rejects a null list.
    zu::JsonValue& list = json["results"];
    list.makeArray();
    for (const TestResult& result : results)
    {
        // A new value for each result; a reused one could carry the optional blocks of the
        // previous result into this one.
        zu::JsonValue entry;
        writeTestResult(result, entry);
        list.push_back(entry);
    }
    return zu::serializeJson(json, compact);
}

// Strict, in contrast to readGfxResult: once the block is present, each field must be there, and
// the path in the error names the one that is not.
void readComputeResult(const zu::JsonValue& json, ComputeResult& result)
{
    if (!json.isObject())
        throwWrongType("results[].compute_result");
    const std::string path = "results[].compute_result.";
    result.configId = toInt(requiredNumber(json, "configId", path + "configId"));
    result.platformId = toInt(requiredNumber(json, "platformId", path + "platformId"));
    result.deviceId = toInt(requiredNumber(json, "deviceId", path + "deviceId"));
    result.iteration_count = toInt(requiredNumber(json, "iteration_count", path + "iteration_count"));
    result.device_vendor = requiredString(json, "device_vendor", path + "device_vendor");
    result.device_name = requiredString(json, "device_name", path + "device_name");
    result.device_type = requiredString(json, "device_type", path + "device_type");
    result.device_driver = requiredString(json, "device_driver", path + "device_driver");
}

// Lenient: each field is read as optional, with the struct's own default as fallback, so a block
// with only some fields is accepted. The two lists are appended to, not replaced, so the result
// passed in should be a fresh one, as readTestResultList provides.
void readGfxResult(const zu::JsonValue& json, GfxResult& result)
{
    result.fps = optionalNumber(json, "fps", -1.0);
    result.frame_count = optionalInt(json, "frame_count", -1);
    result.egl_config_id = optionalInt(json, "egl_config_id", -1);
    result.vendor = optionalString(json, "vendor");
    result.renderer = optionalString(json, "renderer");
    result.graphics_version = optionalString(json, "graphics_version");
    result.surface_width = optionalInt(json, "surface_width", -1);
    result.surface_height = optionalInt(json, "surface_height", -1);
    const zu::JsonValue& extra = json["extra_data"];
    // Anything but an array is passed over without an error, and the list stays as it was.
    if (extra.isArray())
        for (size_t i = 0; i < extra.size(); ++i)
            result.extra_data.push_back(extra[i].string(""));
    const zu::JsonValue& times = json["frametimes"];
    if (times.isArray())
        for (size_t i = 0; i < times.size(); ++i)
            result.frametimes.push_back(toInt(times[i].number(0.0)));
}

// Version, ids, status and error string are required; the score, the times and the unit fall back
// to their "not set" values. The fields are read in this order, so with several bad ones the first
// in this sequence is reported.
void readTestResult(const zu::JsonValue& json, TestResult& result)
{
    result.version = toInt(requiredNumber(json, "version", "results[].version"));
    result.test_id = requiredString(json, "test_id", "results[].test_id");
    result.result_id = toInt(requiredNumber(json, "result_id", "results[].result_id"));
    result.status = readStatus(json);
    result.error_string = requiredString(json, "error_string", "results[].error_string");
    result.score = optionalNumber(json, "score", -1.0);
    result.load_time = optionalInt(json, "load_time", -1);
    result.elapsed_time = optionalInt(json, "elapsed_time", -1);
    result.measured_time = optionalInt(json, "measured_time", -1);
    result.unit = optionalString(json, "unit");
    // A null block counts as absent and leaves result.compute_result at its defaults.
    if (!json["compute_result"].isNull())
        readComputeResult(json["compute_result"], result.compute_result);
    if (!json["gfx_result"].isNull())
        readGfxResult(json["gfx_result"], result.gfx_result);
}

void readTestResultList(const zu::JsonValue& json, std::vector<TestResult>& results)
{
    // Emptied before the checks, so results of an earlier read are gone even when this one fails
    // at once.
    results.clear();
    if (json.isNull())
        throw std::runtime_error("Object is null: json for object 'TestResult'");
    const zu::JsonValue& list = json["results"];
    if (list.isNull())
        throwNull("results");
    if (!list.isArray())
        throwWrongType("results");
    for (size_t i = 0; i < list.size(); ++i)
    {
        // Appended only after readTestResult returns, so a record that fails halfway is not kept.
        TestResult result;
        readTestResult(list[i], result);
        results.push_back(result);
    }
}

bool parseTestResultList(const std::string& text, std::vector<TestResult>& results, std::string* error)
{
    return parseAndRead(text, error, [&](const zu::JsonValue& json) { readTestResultList(json, results); });
}

} // namespace tfw
