/*
 * Turns the JSON test list into TestInfo records and stops at the first bad field by throwing.
 * parseTestList hands the text to parseAndRead with readTestList as callback; that runs
 * readTestInfo for each array element, which checks the plain fields itself and passes the nested
 * ones to small readers. Two kinds of field exist: required ones raise an error when null,
 * optional ones leave the TestInfo default in place.
 */
#include "testfw/TestList.h"

#include "testfw/JsonFields.h"

#include <stdexcept>

namespace tfw
{

using namespace fields;

namespace
{

// Present and not null, but not an array, is an error; null means absent.
const zu::JsonValue* optionalArray(const zu::JsonValue& parent, const char* key, const std::string& path)
{
    const zu::JsonValue& value = parent[key];
    if (value.isNull())
        return nullptr;
    if (!value.isArray())
        throwWrongType(path);
    return &value;
}

// Elements are taken with the checked string access: anything but a string breaks it.
void readSubresults(const zu::JsonValue& json, TestInfo& info)
{
    const zu::JsonValue* list = optionalArray(json, "subresults", "TestList[].subresults");
    if (!list)
        return;
    for (size_t i = 0; i < list->size(); ++i)
        info.subresults.push_back((*list)[i].string());
}

// Each element needs all three strings, taken with the same checked access as in readSubresults.
// An absent or null list leaves info.results empty.
void readResults(const zu::JsonValue& json, TestInfo& info)
{
    const zu::JsonValue* list = optionalArray(json, "results", "TestList[].results");
    if (!list)
        return;
    for (size_t i = 0; i < list->size(); ++i)
    {
        const zu::JsonValue& entry = (*list)[i];
        ResultInfo result;
        result.result_id = entry["result_id"].string();
        result.name = entry["name"].string();
        result.metric = entry["metric"].string();
        info.results.push_back(result);
    }
}

// Unlike the lists read through optionalArray, this one must be there: null is an error of its
// own, apart from the wrong type. An empty array passes and leaves minimum_api empty.
void readMinimumApi(const zu::JsonValue& json, TestInfo& info)
{
    const zu::JsonValue& list = json["minimum_api"];
    if (list.isNull())
        throwNull("TestList[].minimum_api");
    if (!list.isArray())
        throwWrongType("TestList[].minimum_api");
    for (size_t i = 0; i < list.size(); ++i)
    {
        Version version;
        readVersion(list[i], version, "Version.type");
        info.minimum_api.push_back(version);
    }
}

// When absent or null, the flag keeps its default of false; any other value that is not a boolean
// is an error, so 1 or "true" does not pass.
void readMultiContext(const zu::JsonValue& json, TestInfo& info)
{
    const zu::JsonValue& value = json["multi_context_enabled"];
    if (value.isNull())
        return;
    if (!value.isBoolean())
        throwWrongType("TestList[].multi_context_enabled");
    info.multi_context_enabled = value.boolean();
}

void readTestInfo(const zu::JsonValue& json, TestInfo& info)
{
    info.version = toInt(requiredNumber(json, "version", "TestList[].version"));
    info.test_id = requiredString(json, "test_id", "TestList[].test_id");
    info.title = requiredString(json, "title", "TestList[].title");
    info.group = requiredString(json, "group", "TestList[].group");
    info.description = requiredString(json, "description", "TestList[].description");
    readSubresults(json, info);
    readResults(json, info);
    readMinimumApi(json, info);
    readMultiContext(json, info);
    info.run_order = toInt(requiredNumber(json, "run_order", "TestList[].run_order"));
    info.force_running_alone = requiredBoolean(json, "force_running_alone", "TestList[].force_running_alone");
}

} // namespace

void readTestList(const zu::JsonValue& json, TestList& list)
{
    // Cleared before any check, so a null or wrongly typed json also costs the caller the previous
    // entries.
    list.clear();
    if (json.isNull())
        throw std::runtime_error("Object is null: json for object 'TestList'");
    if (!json.isArray())
        throw std::runtime_error("Type of json object is incorrect: 'TestList'");
    for (size_t i = 0; i < json.size(); ++i)
    {
        // A fresh record per element keeps optional values of one entry from reaching the next. It
        // is appended only once fully read, so the list never holds a half-filled entry.
        TestInfo info;
        readTestInfo(json[i], info);
        list.push_back(info);
    }
}

bool parseTestList(const std::string& text, TestList& list, std::string* error)
{
    return parseAndRead(text, error, [&](const zu::JsonValue& json) { readTestList(json, list); });
}

} // namespace tfw
