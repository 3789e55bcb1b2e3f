#pragma once

#include "testfw/Descriptor.h"
#include "zu/Json.h"

#include <string>
#include <vector>

namespace tfw
{

struct ResultInfo
{
    std::string result_id;
    std::string name;
    std::string metric;
};

// One entry of the test list. title, group and description are dictionary keys.
struct TestInfo
{
    int version = 1;
    std::string test_id;
    std::string title;
    std::string group;
    std::string description;
    std::vector<std::string> subresults;
    std::vector<ResultInfo> results;
    std::vector<Version> minimum_api;   // lowest usable version per graphics API
    bool multi_context_enabled = false; // may run on a configuration of several devices
    int run_order = -1;
    bool force_running_alone = false;
};

// The entries in file order.
using TestList = std::vector<TestInfo>;

// Parses the JSON array into list. On failure returns false and puts the reason into
// *error (when given); entries read before the failing one stay in the list.
bool parseTestList(const std::string& text, TestList& list, std::string* error);

// Raises std::runtime_error on the first bad field, or zu::require_failed for a
// "subresults" or "results" element that is not as expected.
void readTestList(const zu::JsonValue& json, TestList& list);

} // namespace tfw
