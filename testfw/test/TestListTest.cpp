/*
 * Checks how a JSON array of test descriptions is turned into a tfw::TestList, and which error
 * text comes back when it can't be. The cases start from one valid entry, edit a single key,
 * serialize the result and hand the text to tfw::parseTestList, so both the JSON parser and the
 * field reader take part. Failing texts run through one parameterized test that compares the whole
 * message; accepted ones are checked field by field. Later tests use lists of several entries to
 * pin down what the output list holds after a failure. The tests share only the constant entry
 * text, so they can run in any order.
 */
#include "testfw/TestList.h"

#include "testfw/test/JsonEdit.h"

#include <gtest/gtest.h>
#include <ostream>

using tfw::test::arrayOf;
using tfw::test::parsed;
using tfw::test::with;
using tfw::test::without;

namespace
{

// Holds just the keys whose absence is an error. The optional subresults, results and
// multi_context_enabled are left out, so a test that wants them has to add them. Tests also
// compare against these literal values, so a change here must be carried into their expectations.
const char* const validEntryText = R"({
  "version": 1, "test_id": "cl_tollek", "title": "TestTitle-cl_tollek", "group": "GroupTitle-throughput",
  "description": "TestDescription-cl_tollek",
  "minimum_api": [{"type": "GL", "major": 2, "minor": 0}, {"type": "ES", "major": 2, "minor": 0}],
  "run_order": 6, "force_running_alone": false
})";

// parseTestList expects an array at the top level, so even a single entry is wrapped before it is
// serialized.
std::string listText(const zu::JsonValue& entry)
{
    return zu::serializeJson(arrayOf(entry), true);
}

// One field replaced by the first element of valueText (scalars cannot stand alone as JSON texts).
std::string entryWith(const char* key, const char* valueText)
{
    // Taking element 0 unwraps the value: "[1]" stores the number 1, "[null]" stores null and
    // "[[]]" stores an empty array. Forgetting the outer brackets around an array would store its
    // first element instead of the array.
    return listText(with(parsed(validEntryText), key, parsed(valueText)[0]));
}

// Gives the absent-key variant, which the error cases expect to be reported with the same "is
// null" text as an explicit null.
std::string entryWithout(const char* key)
{
    return listText(without(parsed(validEntryText), key));
}

// For texts that must parse to exactly one entry. EXPECT is used because the ASSERT macros need a
// function returning void; after a failure the code runs on, so the empty check keeps list[0] in
// range and a default TestInfo is returned.
tfw::TestInfo readOne(const std::string& text)
{
    tfw::TestList list;
    std::string error;
    EXPECT_TRUE(tfw::parseTestList(text, list, &error)) << error;
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? tfw::TestInfo() : list[0];
}

// One failing text with its expected message. The text is a finished string, so the JSON edits
// behind it happen while the cases are being registered, before the tests run.
struct ListErrorCase
{
    const char* name;
    std::string text;
    const char* error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ListErrorCase. Without it, failure output would show the raw bytes of the struct.
void PrintTo(const ListErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

// Carries no state; it exists to tie the TEST_P body to the cases instantiated for it.
class TestListErrorTest : public testing::TestWithParam<ListErrorCase>
{
};

} // namespace

TEST_P(TestListErrorTest, ParseFailsWithTheText)
{
    tfw::TestList list;
    std::string error;
    EXPECT_FALSE(tfw::parseTestList(GetParam().text, list, &error));
    EXPECT_EQ(error, GetParam().error);
    // Holds because none of these texts has a good entry ahead of the bad one; a list with earlier
    // good entries would keep them.
    EXPECT_TRUE(list.empty());
    // The error pointer is optional: the same text must still be refused when there is nowhere to
    // put the message.
    EXPECT_FALSE(tfw::parseTestList(GetParam().text, list, nullptr));
}

// Messages are compared exactly, including the two spaces after "field" in the 'TestList[]' type
// errors; the Version.type texts have one space and no list prefix. Empty text counts as a null
// object, not as a syntax error. In "[1,]" the parser stops at the closing bracket, the fourth
// byte counted from 1. The first member of a case becomes part of the test name, so it must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, TestListErrorTest,
    testing::Values(ListErrorCase{"EmptyText", "", "Object is null: json for object 'TestList'"},
                    ListErrorCase{"Object", "{}", "Type of json object is incorrect: 'TestList'"},
                    ListErrorCase{"VersionAbsent", entryWithout("version"),
                                  "Value of required field is null: 'TestList[].version'"},
                    ListErrorCase{"VersionString", entryWith("version", R"(["1"])"),
                                  "Type of required field  is incorrect: 'TestList[].version'"},
                    ListErrorCase{"TestIdAbsent", entryWithout("test_id"),
                                  "Value of required field is null: 'TestList[].test_id'"},
                    ListErrorCase{"TestIdNumber", entryWith("test_id", "[1]"),
                                  "Type of required field  is incorrect: 'TestList[].test_id'"},
                    ListErrorCase{"TitleNull", entryWith("title", "[null]"),
                                  "Value of required field is null: 'TestList[].title'"},
                    ListErrorCase{"TitleNumber", entryWith("title", "[1]"),
                                  "Type of required field  is incorrect: 'TestList[].title'"},
                    ListErrorCase{"GroupAbsent", entryWithout("group"),
                                  "Value of required field is null: 'TestList[].group'"},
                    ListErrorCase{"GroupArray", entryWith("group", "[[]]"),
                                  "Type of required field  is incorrect: 'TestList[].group'"},
                    ListErrorCase{"DescriptionAbsent", entryWithout("description"),
                                  "Value of required field is null: 'TestList[].description'"},
                    ListErrorCase{"DescriptionBoolean", entryWith("description", "[true]"),
                                  "Type of required field  is incorrect: 'TestList[].description'"},
                    ListErrorCase{"SubresultsString", entryWith("subresults", R"(["a"])"),
                                  "Type of required field  is incorrect: 'TestList[].subresults'"},
                    ListErrorCase{"ResultsObject", entryWith("results", "[{}]"),
                                  "Type of required field  is incorrect: 'TestList[].results'"},
                    ListErrorCase{"MinimumApiAbsent", entryWithout("minimum_api"),
                                  "Value of required field is null: 'TestList[].minimum_api'"},
                    ListErrorCase{"MinimumApiObject", entryWith("minimum_api", "[{}]"),
                                  "Type of required field  is incorrect: 'TestList[].minimum_api'"},
                    ListErrorCase{"VersionTypeAbsent", entryWith("minimum_api", R"([[{"major": 2}]])"),
                                  "Required field is null: 'Version.type'"},
                    ListErrorCase{"VersionTypeNumber", entryWith("minimum_api", R"([[{"type": 0}]])"),
                                  "Type of required field is incorrect: 'Version.type'"},
                    ListErrorCase{"VersionTypeLowerCase", entryWith("minimum_api", R"([[{"type": "gl"}]])"),
                                  "Value of required field is incorrect: 'Version.type'"},
                    ListErrorCase{"MultiContextNumber", entryWith("multi_context_enabled", "[1]"),
                                  "Type of required field  is incorrect: 'TestList[].multi_context_enabled'"},
                    ListErrorCase{"RunOrderAbsent", entryWithout("run_order"),
                                  "Value of required field is null: 'TestList[].run_order'"},
                    ListErrorCase{"RunOrderString", entryWith("run_order", R"(["2"])"),
                                  "Type of required field  is incorrect: 'TestList[].run_order'"},
                    ListErrorCase{"ForceAloneAbsent", entryWithout("force_running_alone"),
                                  "Value of required field is null: 'TestList[].force_running_alone'"},
                    ListErrorCase{"ForceAloneNumber", entryWith("force_running_alone", "[0]"),
                                  "Type of required field  is incorrect: 'TestList[].force_running_alone'"},
                    ListErrorCase{"SyntaxError", "[1,]", "JSON parser error at line 1 byte 4"}),
    [](const testing::TestParamInfo<ListErrorCase>& info) { return std::string(info.param.name); });

// Unlike parseTestList, which turns failures into a false return, readTestList lets the exception
// reach its caller. A default JsonValue is the null value used here.
TEST(TestListTest, ReadTestListRaisesForANullValue)
{
    tfw::TestList list;
    EXPECT_THROW(tfw::readTestList(zu::JsonValue(), list), std::runtime_error);
}

// These defaults are also what a reader sees for optional keys that are absent, so changing one
// changes the meaning of existing files.
TEST(TestListTest, ConstructionValues)
{
    tfw::TestInfo info;
    EXPECT_EQ(info.version, 1);
    EXPECT_TRUE(info.test_id.empty());
    EXPECT_TRUE(info.title.empty());
    EXPECT_TRUE(info.group.empty());
    EXPECT_TRUE(info.description.empty());
    EXPECT_TRUE(info.subresults.empty());
    EXPECT_TRUE(info.results.empty());
    EXPECT_TRUE(info.minimum_api.empty());
    EXPECT_FALSE(info.multi_context_enabled);
    EXPECT_EQ(info.run_order, -1);
    EXPECT_FALSE(info.force_running_alone);
}

TEST(TestListTest, EmptyArrayReadsAsAnEmptyList)
{
    // Starts with one element so that the final check proves the old content is dropped; an empty
    // list would pass even if parsing left it alone.
    tfw::TestList list(1);
    EXPECT_TRUE(tfw::parseTestList("[]", list, nullptr));
    EXPECT_TRUE(list.empty());
}

TEST(TestListTest, ReadsEveryField)
{
    // Adds the optional keys and flips both flags to true, since false is their default and would
    // hide a key that is ignored.
    zu::JsonValue entry = parsed(validEntryText);
    entry["subresults"] = parsed(R"(["a", "b"])");
    entry["results"] = parsed(R"([{"result_id": "r1", "name": "n1", "metric": "fps"}])");
    entry["multi_context_enabled"] = true;
    entry["force_running_alone"] = true;
    // A fractional number is accepted for an integer field and loses its fraction: 2.9 reads as 2,
    // where rounding would give 3.
    entry["run_order"] = 2.9;

    const tfw::TestInfo info = readOne(listText(entry));
    EXPECT_EQ(info.version, 1);
    EXPECT_EQ(info.test_id, "cl_tollek");
    EXPECT_EQ(info.title, "TestTitle-cl_tollek");
    EXPECT_EQ(info.group, "GroupTitle-throughput");
    EXPECT_EQ(info.description, "TestDescription-cl_tollek");
    EXPECT_EQ(info.subresults, (std::vector<std::string>{"a", "b"}));
    // ASSERT stops the test here, because indexing an empty vector on the next line would be
    // undefined behaviour.
    ASSERT_EQ(info.results.size(), 1u);
    EXPECT_EQ(info.results[0].result_id, "r1");
    EXPECT_EQ(info.results[0].name, "n1");
    EXPECT_EQ(info.results[0].metric, "fps");
    ASSERT_EQ(info.minimum_api.size(), 2u);
    // Looks at the second of the two versions, so order and the mapping of "ES" are both covered.
    EXPECT_EQ(info.minimum_api[1].type, tfw::GraphicsApi::ES);
    EXPECT_EQ(info.minimum_api[1].major, 2);
    EXPECT_EQ(info.minimum_api[1].minor, 0);
    EXPECT_TRUE(info.multi_context_enabled);
    EXPECT_EQ(info.run_order, 2);
    EXPECT_TRUE(info.force_running_alone);
}

TEST(TestListTest, OptionalKeysAndEmptyMinimumApi)
{
    // minimum_api must be present but may be empty, unlike the absent key, which is an error.
    const tfw::TestInfo absent = readOne(entryWith("minimum_api", "[[]]"));
    EXPECT_TRUE(absent.minimum_api.empty());
    EXPECT_FALSE(absent.multi_context_enabled);
    EXPECT_TRUE(absent.subresults.empty());
    EXPECT_TRUE(absent.results.empty());

    // An explicit null counts as absent for this optional flag, whereas a number such as 1 is a
    // type error.
    const tfw::TestInfo nulls = readOne(entryWith("multi_context_enabled", "[null]"));
    EXPECT_FALSE(nulls.multi_context_enabled);

    // Within a version only the type is needed; absent major and minor numbers stay at -1.
    const tfw::TestInfo version = readOne(entryWith("minimum_api", R"([[{"type": "METAL"}]])"));
    ASSERT_EQ(version.minimum_api.size(), 1u);
    EXPECT_EQ(version.minimum_api[0].type, tfw::GraphicsApi::METAL);
    EXPECT_EQ(version.minimum_api[0].major, -1);
    EXPECT_EQ(version.minimum_api[0].minor, -1);
}

// Non-string subresults and result members break the value's own string precondition.
TEST(TestListTest, BadSubresultsAndResultsFailThroughThePrecondition)
{
    // The three ways to get a non-string: a number inside subresults, an absent metric, which
    // reads as null, and a numeric name.
    const std::pair<const char*, const char*> cases[] = {
        {"subresults", R"([["a", 1]])"},
        {"results", R"([[{"result_id": "r", "name": "n"}]])"},
        {"results", R"([[{"result_id": "r", "name": 2, "metric": "m"}]])"},
    };
    for (const auto& [key, value] : cases)
    {
        // A valid entry goes first and the broken one second, so the size of 1 checked below shows
        // that the first is kept and the failing one is not added.
        zu::JsonValue json = arrayOf(parsed(validEntryText));
        json.push_back(with(parsed(validEntryText), key, parsed(value)[0]));
        tfw::TestList list;
        std::string error;
        EXPECT_FALSE(tfw::parseTestList(zu::serializeJson(json, true), list, &error)) << value;
        // rfind with position 0 can only match at the start, so this is a prefix test. The rest of
        // the message is left open apart from the isString() condition.
        EXPECT_EQ(error.rfind("Required condition not met", 0), 0u) << error;
        EXPECT_NE(error.find("isString()"), std::string::npos) << error;
        EXPECT_EQ(list.size(), 1u) << value;
    }
}

// A failed parse is not all or nothing: entries 0 and 1 are stored, entry 2 lacks run_order and
// ends the reading, and the list keeps size 2. Callers must check the return value before using
// the list. The two good entries are identical, so a repeated test_id is no error.
TEST(TestListTest, EntriesBeforeAFailingOneStay)
{
    zu::JsonValue json = arrayOf(parsed(validEntryText));
    json.push_back(parsed(validEntryText));
    json.push_back(without(parsed(validEntryText), "run_order"));
    tfw::TestList list;
    std::string error;
    EXPECT_FALSE(tfw::parseTestList(zu::serializeJson(json, false), list, &error));
    EXPECT_EQ(error, "Value of required field is null: 'TestList[].run_order'");
    EXPECT_EQ(list.size(), 2u);
}
