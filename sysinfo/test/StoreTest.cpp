/*
 * Checks the Store's basic contract: entries consist of a text and a type tag, typed getters read
 * them back, and keys are kept in byte order. Setting a key replaces both its text and its tag.
 * Listings hand out a range that is walked with atEnd, key and next; the listed helper drains one
 * into a vector for comparison.
 */
#include "sysinfo/Store.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using sysinfo::Store;

namespace
{

// Takes the range by value and walks it to the end. The end is tested before the first key is
// read, so an empty range gives an empty vector.
std::vector<std::string> listed(Store::PrefixRange range)
{
    std::vector<std::string> keys;
    for (; !range.atEnd(); range.next())
        keys.push_back(range.key());
    return keys;
}

} // namespace

// No getter needs a has() check first: each returns the zero value of its type. Only has() and
// find() tell an absent key from a stored zero or empty text.
TEST(StoreTest, AbsentKeyReadsAsNothing)
{
    Store store;
    EXPECT_FALSE(store.has("cpu/0/name"));
    EXPECT_EQ(store.find("cpu/0/name"), nullptr);
    EXPECT_FALSE(store.getBool("cpu/0/name"));
    EXPECT_EQ(store.getInt("cpu/0/name"), 0);
    EXPECT_EQ(store.getLong("cpu/0/name"), 0);
    EXPECT_EQ(store.getDouble("cpu/0/name"), 0.0);
    EXPECT_EQ(store.getString("cpu/0/name"), "");
}

// The typed getters do not convert between tags: an int read through getLong gives 0, not -3. A
// string entry is parsed instead, so "42" answers all three number getters, yet getBool is false
// for it. getString returns the text whatever the tag.
TEST(StoreTest, GettersReadOnlyTheirOwnTagOrString)
{
    Store store;
    store.setBool("features/wifi", true);
    store.setInt("cpu/0/cores", -3);
    store.setLong("memory/size", 17179869184);
    store.setDouble("battery/level", 0.875);
    store.setString("s/number", "42");

    const struct
    {
        const char* key;
        const char* text;
        const char* type;
        bool asBool;
        int32_t asInt;
        int64_t asLong;
        double asDouble;
    } cases[] = {
        {"features/wifi", "1", "bool", true, 0, 0, 0.0},
        {"cpu/0/cores", "-3", "int", false, -3, 0, 0.0},
        {"memory/size", "17179869184", "long", false, 0, 17179869184, 0.0},
        {"battery/level", "0.875", "double", false, 0, 0, 0.875},
        {"s/number", "42", "string", false, 42, 42, 42.0},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(store.has(c.key));
        const sysinfo::Value* value = store.find(c.key);
        // Stops the test here, as the next line uses the pointer.
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->type(), c.type) << c.key;
        EXPECT_EQ(store.getString(c.key), c.text);
        EXPECT_EQ(store.getBool(c.key), c.asBool) << c.key;
        EXPECT_EQ(store.getInt(c.key), c.asInt) << c.key;
        EXPECT_EQ(store.getLong(c.key), c.asLong) << c.key;
        EXPECT_DOUBLE_EQ(store.getDouble(c.key), c.asDouble) << c.key;
    }
}

// Parsing skips leading blanks and stops at the first character that does not belong to the
// number, so " 17px" gives 17 and "abc" gives 0. As a boolean only "1" is true; "true" and "2" are
// not.
TEST(StoreTest, StringEntriesParseThroughEveryGetter)
{
    Store store;
    store.setString("a", "abc");
    store.setString("b", " 17px");
    store.setString("c", "true");
    store.setString("d", "1");
    store.setString("e", "2");
    EXPECT_EQ(store.getInt("a"), 0);
    EXPECT_FALSE(store.getBool("a"));
    EXPECT_EQ(store.getInt("b"), 17);
    EXPECT_FALSE(store.getBool("c"));
    EXPECT_TRUE(store.getBool("d"));
    EXPECT_FALSE(store.getBool("e"));
}

// The second call changes the tag from int to string and leaves a single entry under the key.
TEST(StoreTest, SettingAKeyAgainReplacesTextAndTag)
{
    Store store;
    store.setInt("display/0/res/x", 1920);
    store.setString("display/0/res/x", "wide");
    EXPECT_EQ(store.getString("display/0/res/x"), "wide");
    EXPECT_EQ(store.find("display/0/res/x")->type(), "string");
    EXPECT_EQ(listed(store.allKeys()).size(), 1u);
}

// The prefix is compared as plain characters and knows nothing of the parts between slashes, so
// "cpu/1" also finds cpu/10. End the prefix with a slash to get one group only.
TEST(StoreTest, PrefixListingIsAPlainTextPrefixInKeyOrder)
{
    Store store;
    // Set in mixed order, so the sorted listings below cannot come from the order of insertion.
    for (const char* key : {"api/cl/available", "api/clx", "cpu/1/name", "cpu/10/name", "cpu/0/name",
                            "cpu/count", "display/0/res/x", "features/wifi", "zz"})
        store.setString(key, "x");

    using Keys = std::vector<std::string>;
    // The slash sorts just before the digits, which puts cpu/1/name ahead of cpu/10/name.
    EXPECT_EQ(listed(store.keysWithPrefix("cpu/1")), (Keys{"cpu/1/name", "cpu/10/name"}));
    EXPECT_EQ(listed(store.keysWithPrefix("api/cl")), (Keys{"api/cl/available", "api/clx"}));
    EXPECT_EQ(listed(store.keysWithPrefix("api/cl/")), (Keys{"api/cl/available"}));
    // At the ends of the map: the first key, the last key, and past the last key.
    EXPECT_EQ(listed(store.keysWithPrefix("api/cl/a")), (Keys{"api/cl/available"}));
    EXPECT_EQ(listed(store.keysWithPrefix("zz")), (Keys{"zz"}));
    EXPECT_TRUE(store.keysWithPrefix("zzz").atEnd());
    EXPECT_FALSE(store.keysWithPrefix("a").atEnd());
    // "0" sorts before the first key and "gpu/" between two keys. In both cases a later key exists
    // but lacks the prefix, so the range must be at its end from the start.
    EXPECT_TRUE(store.keysWithPrefix("0").atEnd());
    EXPECT_TRUE(store.keysWithPrefix("gpu/").atEnd());
    // Every text starts with the empty prefix, so this is the full listing.
    EXPECT_EQ(listed(store.keysWithPrefix("")), listed(store.allKeys()));
    EXPECT_EQ(listed(store.allKeys()),
              (Keys{"api/cl/available", "api/clx", "cpu/0/name", "cpu/1/name", "cpu/10/name", "cpu/count",
                    "display/0/res/x", "features/wifi", "zz"}));
}

TEST(StoreTest, PrefixListingOfAnEmptyStoreIsAtItsEnd)
{
    Store store;
    EXPECT_TRUE(store.keysWithPrefix("display/").atEnd());
    EXPECT_TRUE(store.allKeys().atEnd());
}

// Upper case comes before lower case, and a key comes before a longer one that starts with it. The
// UTF-8 key starts with byte 0xC3 and sorts last, which holds only if bytes are compared as
// unsigned.
TEST(StoreTest, KeysCompareByteByByte)
{
    Store store;
    for (const char* key : {"b", "B", "a", "\xc3\xa9", "features/camera (rear)", "features/camera"})
        store.setBool(key, true);
    using Keys = std::vector<std::string>;
    EXPECT_EQ(listed(store.allKeys()),
              (Keys{"B", "a", "b", "features/camera", "features/camera (rear)", "\xc3\xa9"}));
}

// The index is written as a plain decimal number, without padding and with a minus sign if
// negative. The suffix may contain slashes and is added unchanged.
TEST(StoreTest, MakeKeyJoinsGroupIndexAndSuffix)
{
    EXPECT_EQ(sysinfo::makeKey("cpu", 0, "name"), "cpu/0/name");
    EXPECT_EQ(sysinfo::makeKey("display", 1, "res/x"), "display/1/res/x");
    EXPECT_EQ(sysinfo::makeKey("storage", 12, "minor"), "storage/12/minor");
    EXPECT_EQ(sysinfo::makeKey("storage", -1, "minor"), "storage/-1/minor");
}
