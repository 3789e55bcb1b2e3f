/*
 * Exercises JsonValue as a data structure, apart from any JSON text: its kinds, its checked and
 * its forgiving access, and its copying. Access through a non-const value may create members or
 * fail a check, whereas access through a const reference falls back to a shared null or a given
 * default. The helper failure() turns a failed check into a string, so tests can compare the exact
 * condition and function name.
 */
#include "zu/Json.h"
#include "zu/Require.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

// The condition and function named by a failed check.
template <typename F> std::string failure(F&& f)
{
    try
    {
        f();
    }
    catch (const zu::require_failed& e)
    {
        // The rest of the text names the file and line, which shift with each edit, so it is cut
        // off before the comparison.
        return e.where.substr(0, e.where.find(", file:"));
    }
    return "no failure";
}

TEST(JsonValue, KindsAndNames)
{
    zu::JsonValue v;
    EXPECT_TRUE(v.isNull());
    EXPECT_STREQ("null", v.typeAsString());
    v = 1.5;
    EXPECT_STREQ("number", v.typeAsString());
    v = true;
    EXPECT_STREQ("boolean", v.typeAsString());
    // A pointer converts to bool implicitly in C++, so without an overload for const char* a
    // literal could end up as the boolean true.
    v = "t";
    EXPECT_STREQ("string", v.typeAsString());
    v.makeArray();
    EXPECT_STREQ("array", v.typeAsString());
    v.makeObject();
    EXPECT_STREQ("object", v.typeAsString());
}

TEST(JsonValue, PreconditionTexts)
{
    zu::JsonValue number;
    number = 3.0;
    zu::JsonValue text(std::string("5"));
    zu::JsonValue null;
    zu::JsonValue array;
    array.makeArray();

    // The texts quote the condition as it is written in the source, so renaming a variable or
    // rewording a check there changes the expected string here.
    EXPECT_EQ("cond: (isNumber()) in zu::JsonValue::number", failure([&] { text.number(); }));
    EXPECT_EQ("cond: (isBoolean()) in zu::JsonValue::boolean", failure([&] { number.boolean(); }));
    EXPECT_EQ("cond: (isString()) in zu::JsonValue::string", failure([&] { number.string(); }));
    EXPECT_EQ("cond: (isObject()) in zu::JsonValue::operator []", failure([&] { number["x"]; }));
    EXPECT_EQ("cond: (isArray() && 0 <= idx && idx < p->vu.a->size()) in zu::JsonValue::operator []",
              failure([&] { array[size_t(0)]; }));
    EXPECT_EQ("cond: (isArray()) in zu::JsonValue::push_back", failure([&] { number.push_back(1.0); }));
    EXPECT_EQ("cond: (isArray() && !p->vu.a->empty()) in zu::JsonValue::back",
              failure([&] { array.back(); }));
    EXPECT_EQ("cond: (vt == eArray) in zu::JsonDetail::Private::resize", failure([&] { number.resize(2); }));
    // Unlike operator[], push_back and resize, beginObject does not turn a null into a container.
    // The size() checks below rely on this value still being null.
    EXPECT_EQ("cond: (isObject()) in zu::JsonValue::beginObject", failure([&] { null.beginObject(); }));
    EXPECT_EQ("cond: (isObject()) in zu::JsonValue::endObject", failure([&] { array.endObject(); }));
    EXPECT_EQ("cond: (s != NULL) in zu::JsonValue::operator =",
              failure([&] { number = static_cast<const char*>(nullptr); }));
    EXPECT_EQ("cond: (false) in zu::JsonValue::size", failure([&] { null.size(); }));
    EXPECT_TRUE(number.isNumber()) << "a failed check leaves the value unchanged";

    try
    {
        null.size();
    }
    catch (const zu::require_failed& e)
    {
        EXPECT_EQ("size method is not valid on values of type null", e.message);
    }
}

TEST(JsonValue, ReadOnlyAccessNeverFails)
{
    zu::JsonValue number;
    number = 1.0;
    const zu::JsonValue& c = number;
    // Both lookups miss, one by key and one by index, on a value that is not even a container. The
    // address comparison below shows that a miss yields the one shared null, not a fresh object.
    EXPECT_TRUE(c["x"].isNull());
    EXPECT_TRUE(c[size_t(3)].isNull());
    EXPECT_EQ(&zu::JsonValue::sharedNull, &c["x"]);
    // The text "5" is not converted; a value of another kind gives the default, here 7.
    EXPECT_EQ(7.0, zu::JsonValue(std::string("5")).number(7.0));
    EXPECT_TRUE(c.boolean(true));
    EXPECT_STREQ("fb", c.string("fb"));
}

TEST(JsonValue, NullTurnsIntoTheContainerAsked)
{
    zu::JsonValue v;
    // Merely naming a key on a non-const value inserts it, hence size 1 afterwards with a null
    // member.
    v["k"];
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(1u, v.size());
    EXPECT_TRUE(v["k"].isNull());

    zu::JsonValue a;
    a.resize(2);
    ASSERT_TRUE(a.isArray());
    EXPECT_EQ(2u, a.size());
    EXPECT_TRUE(a[size_t(1)].isNull());

    zu::JsonValue b;
    b.push_back(4.0);
    EXPECT_EQ(4.0, b.back().number());
}

TEST(JsonValue, MembersIterateInByteOrderAndKeysAreUnique)
{
    zu::JsonValue v;
    v["b"] = 1.0;
    v["a"] = 2.0;
    v["B"] = 3.0;
    v["a"] = 4.0;
    EXPECT_EQ(3u, v.size());
    std::vector<std::string> keys;
    for (auto it = v.beginObject(); it != v.endObject(); ++it)
        keys.push_back(it->first);
    // Order follows byte values, not insertion or alphabet: B is 0x42, a is 0x61 and b is 0x62.
    // The second write to "a" replaces 2 with 4 and adds no entry.
    EXPECT_EQ((std::vector<std::string>{"B", "a", "b"}), keys);
    EXPECT_EQ(4.0, v["a"].number());
}

TEST(JsonValue, ResizeShrinksAndGrows)
{
    zu::JsonValue a;
    a.push_back(1.0);
    a.push_back(2.0);
    a.push_back(3.0);
    a.resize(1);
    EXPECT_EQ(1u, a.size());
    EXPECT_EQ(1.0, a[size_t(0)].number());
    // Growing again fills with nulls, so the 3 dropped by the earlier shrink does not come back.
    a.resize(3);
    EXPECT_TRUE(a[size_t(2)].isNull());
}

TEST(JsonValue, CopiesAreDeep)
{
    zu::JsonValue v;
    v["list"].push_back(1.0);
    zu::JsonValue copy(v);
    copy["list"].push_back(2.0);
    EXPECT_EQ(1u, v["list"].size());
    EXPECT_EQ(2u, copy["list"].size());

    zu::JsonValue assigned;
    assigned = v;
    // Here the source changes after the copy, the reverse of the case above, so sharing would show
    // in either direction.
    v["list"][size_t(0)] = 9.0;
    EXPECT_EQ(1.0, assigned["list"][size_t(0)].number());
}

TEST(JsonValue, AssigningOwnMemberOrOwnText)
{
    zu::JsonValue v;
    v["x"]["y"] = "inner";
    v["z"] = 1.0;
    // The right side lives inside the tree that the assignment replaces, so its content must be
    // secured before the old tree is freed. The next case is alike: s.string() points into the
    // text that s itself owns.
    v = v["x"];
    EXPECT_EQ(1u, v.size());
    EXPECT_STREQ("inner", v["y"].string());

    zu::JsonValue s(std::string("same"));
    s = s.string();
    EXPECT_STREQ("same", s.string());

    v = v;
    EXPECT_STREQ("inner", v["y"].string());

    zu::JsonValue arr;
    arr.push_back(1.0);
    // The element is a copy of arr as it was before the append, so the inner array has one element
    // and the outer one two.
    arr.push_back(arr);
    EXPECT_EQ(2u, arr.size());
    EXPECT_EQ(1u, arr[size_t(1)].size());
}

TEST(JsonValue, SwapExchangesContent)
{
    zu::JsonValue a, b;
    a = 1.0;
    b = "two";
    // The kinds move along with the content: a turns from number to string and b the other way.
    a.swap(b);
    EXPECT_STREQ("two", a.string());
    EXPECT_EQ(1.0, b.number());
}

} // namespace
