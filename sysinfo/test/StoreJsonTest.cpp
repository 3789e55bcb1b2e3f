/*
 * Checks how a Store is turned into JSON text and how such text is merged back in. toJson writes
 * one flat object with every value as a string, so type tags are lost on the way out; fromJson
 * adds or replaces entries and takes the tag from the JSON type it finds. The entries helper lists
 * a store's keys, texts and tags in key order, which lets a test compare whole stores at once.
 */
#include "sysinfo/Store.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

using sysinfo::Store;

namespace
{

struct Entry
{
    std::string key;
    std::string text;
    std::string type;
    // The tag takes part in the comparison, so an int and a string with the same text are
    // different entries.
    bool operator==(const Entry& o) const { return key == o.key && text == o.text && type == o.type; }
};

// Lets GoogleTest print an entry in readable form when a comparison fails. It has to be in the
// namespace of Entry to be found.
std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    return out << e.key << '=' << e.text << " (" << e.type << ')';
}

// The walk follows key order, so lists of expected entries must be written sorted by key.
std::vector<Entry> entries(const Store& store)
{
    std::vector<Entry> all;
    for (auto range = store.allKeys(); !range.atEnd(); range.next())
        all.push_back({range.key(), store.getString(range.key()), store.find(range.key())->type()});
    return all;
}

} // namespace

TEST(StoreJsonTest, CompactFormIsAFlatObjectOfTexts)
{
    Store store;
    store.setBool("features/wifi", true);
    EXPECT_EQ(store.toJson(true), R"({"features/wifi":"1"})");

    store.setString("api/cl/available", "YES");
    store.setInt("cpu/0/cores", 4);
    store.setDouble("battery/level", 0.87);
    store.setString("features/camera (rear)", "say \"hi\"\n");
    EXPECT_EQ(store.toJson(true), R"j({"api/cl/available":"YES","battery/level":"0.87","cpu/0/cores":"4",)j"
                                  R"j("features/camera (rear)":"say \"hi\"\u000a","features/wifi":"1"})j");
}

TEST(StoreJsonTest, EmptyStoreIsAnEmptyObject)
{
    Store store;
    EXPECT_EQ(store.toJson(true), "{}");

    Store merged;
    merged.fromJson(store.toJson(false));
    EXPECT_TRUE(merged.allKeys().atEnd());
}

// The two forms differ as texts but carry the same entries. The number 1920 comes back tagged as a
// string, since it was written in quotes.
TEST(StoreJsonTest, IndentedFormCarriesTheSameEntries)
{
    Store store;
    store.setInt("display/0/res/x", 1920);
    store.setString("os/name", "Debian");
    const std::string indented = store.toJson(false);
    EXPECT_NE(indented, store.toJson(true));

    Store merged;
    merged.fromJson(indented);
    EXPECT_EQ(entries(merged),
              (std::vector<Entry>{{"display/0/res/x", "1920", "string"}, {"os/name", "Debian", "string"}}));
}

// Null, arrays and nested objects are skipped, and the nested "g" is not lifted to the top level.
// Booleans are stored as "1" or "0", and even a whole number such as 5 is tagged double.
TEST(StoreJsonTest, MergeTakesBooleansNumbersAndStrings)
{
    Store store;
    store.fromJson(R"({"a":5,"b":true,"c":"x","d":null,"e":[1],"f":{"g":"h"},"i":false,"j":0.875})");
    EXPECT_EQ(entries(store), (std::vector<Entry>{{"a", "5", "double"},
                                                  {"b", "1", "bool"},
                                                  {"c", "x", "string"},
                                                  {"i", "0", "bool"},
                                                  {"j", "0.875", "double"}}));
    // A merged number is a double: the integer getters do not read it.
    EXPECT_EQ(store.getInt("a"), 0);
    EXPECT_EQ(store.getLong("a"), 0);
    EXPECT_DOUBLE_EQ(store.getDouble("a"), 5.0);
}

// The null leaves "Debian" in place instead of clearing it. A replaced entry takes the new tag
// too: cpu/count turns from int into string.
TEST(StoreJsonTest, MergeOverwritesOnlyTheKeysItCarries)
{
    Store store;
    store.setInt("cpu/count", 2);
    store.setString("os/name", "Debian");
    store.setInt("display/count", 1);
    store.fromJson(R"({"cpu/count":"4","os/name":null,"device/id":"abc"})");
    EXPECT_EQ(entries(store), (std::vector<Entry>{{"cpu/count", "4", "string"},
                                                  {"device/id", "abc", "string"},
                                                  {"display/count", "1", "int"},
                                                  {"os/name", "Debian", "string"}}));
}

// The input is either valid JSON of another kind or broken text. The last one breaks off after a
// complete member, which must not be taken over: a merge happens as a whole or not at all.
TEST(StoreJsonTest, MergeOfAnythingButAnObjectChangesNothing)
{
    for (const char* text : {"[1,2]", "null", "{bad", "", "\"text\"", "42", "true", "{\"a\":1"})
    {
        Store store;
        store.setLong("memory/size", 17179869184);
        store.fromJson(text);
        EXPECT_EQ(entries(store), (std::vector<Entry>{{"memory/size", "17179869184", "long"}})) << text;
    }
}

// Uses values that need care in JSON: a backslash, a tab, a two-byte UTF-8 letter, an empty text
// and a number beyond 32 bits.
TEST(StoreJsonTest, RoundTripKeepsKeysAndTextsButNotTags)
{
    Store store;
    store.setBool("features/wifi", true);
    store.setInt("cpu/0/cores", -3);
    store.setLong("memory/size", 17179869184);
    store.setDouble("battery/level", 1234567.0);
    store.setString("features/camera (face)", "caf\xc3\xa9 \\ \t");
    store.setString("api/gl/features/GL_VENDOR", "");

    Store copy;
    copy.fromJson(store.toJson(true));

    // The expected list is the original with each tag set to string, the one difference a round
    // trip may make.
    std::vector<Entry> expected = entries(store);
    for (Entry& entry : expected)
        entry.type = "string";
    EXPECT_EQ(entries(copy), expected);
    EXPECT_EQ(copy.toJson(true), store.toJson(true));
    // Texts stay readable through every getter once they are strings.
    EXPECT_EQ(copy.getInt("cpu/0/cores"), -3);
    EXPECT_EQ(copy.getLong("memory/size"), 17179869184);
    EXPECT_TRUE(copy.getBool("features/wifi"));
}
