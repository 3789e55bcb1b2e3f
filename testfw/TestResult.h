#pragma once

#include "zu/Json.h"

#include <string>
#include <vector>

namespace tfw
{

struct ComputeResult
{
    int configId = -1;   // the descriptor's config_index
    int platformId = -1; // index of the OpenCL platform
    int deviceId = -1;   // position of the device within the configuration
    int iteration_count = -1;
    std::string device_vendor;
    std::string device_name;
    std::string device_type;
    std::string device_driver;
};

struct GfxResult
{
    double fps = -1.0;
    int frame_count = -1;
    int egl_config_id = -1;
    std::vector<int> frametimes;
    std::string vendor;
    std::string renderer;
    std::string graphics_version;
    int surface_width = -1;
    int surface_height = -1;
    std::vector<std::string> extra_data;

    std::string getVendor() const { return vendor; }
    std::string getRenderer() const { return renderer; }
    std::string getGraphicsVersion() const { return graphics_version; }
};

// One result of a test: one per compute context, or per sub-result.
struct TestResult
{
    // A fixed underlying type: a status read from outside may hold any int, and statusString()
    // answers "" for one outside the list.
    enum Status : int
    {
        OK = 0,
        INCOMPATIBLE = 1,
        CANCELLED = 2,
        FAILED = 3
    };

    int version = 1;
    std::string test_id;
    int result_id = -1;
    Status status = OK;
    std::string error_string; // why the status is not OK
    double score = -1.0;
    std::string unit;
    int load_time = -1;
    int elapsed_time = -1;
    int measured_time = -1;
    GfxResult gfx_result;
    ComputeResult compute_result;

    // "OK", "INCOMPATIBLE", "CANCELLED", "FAILED"; empty for any other value.
    std::string statusString() const;

    void setScore(double value) { score = value; }
    void setStatus(Status value) { status = value; }
    void setErrorString(const std::string& text) { error_string = text; }
};

// The results of a whole run or of a stored session: one inner list per test, in run order.
using TestResultList = std::vector<std::vector<TestResult>>;

// One test's results as {"results": [...]}.
std::string writeTestResultList(const std::vector<TestResult>& results, bool compact);
void writeTestResult(const TestResult& result, zu::JsonValue& json);
void writeComputeResult(const ComputeResult& result, zu::JsonValue& json);
void writeGfxResult(const GfxResult& result, zu::JsonValue& json);

// Parses {"results": [...]} into results. On failure returns false and puts the reason
// into *error (when given); records read before the failing one stay in the list.
bool parseTestResultList(const std::string& text, std::vector<TestResult>& results, std::string* error);

// Readers raise std::runtime_error on the first bad field.
void readTestResultList(const zu::JsonValue& json, std::vector<TestResult>& results);
void readTestResult(const zu::JsonValue& json, TestResult& result);
void readComputeResult(const zu::JsonValue& json, ComputeResult& result);
void readGfxResult(const zu::JsonValue& json, GfxResult& result);

} // namespace tfw
