/*
 * Stores a JSON value as a tagged record behind one pointer, p: vt says which kind is held and vu
 * holds the number, the flag or a pointer to an owned string, array or object. Arrays and objects
 * hold raw pointers to their elements and own them, so copying duplicates the whole tree and
 * clearing frees it. Setters release the old content, then set tag and payload together, and
 * readers check the tag before touching vu. Writing through a null value can turn it into a
 * container, while const lookups that find nothing return one shared null.
 */
#include "zu/Formatter.h"
#include "zu/Json.h"
#include "zu/Require.h"

#include <cstring>

// Checks name the function as the value type's interface spells it.
#define JSON_REQUIRE(cond, function)                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        if (!(cond))                                                                                         \
            ::zu::throwRequireFailed(#cond, __FILE__, __LINE__, function, nullptr);                          \
    } while (false)
// The message expression is evaluated only when the check fails, so callers can format text here
// at no cost on the normal path. The temporary string lives until the call ends, which keeps its
// c_str() pointer valid for the callee.
#define JSON_REQUIRE_MSG(cond, function, message)                                                            \
    do                                                                                                       \
    {                                                                                                        \
        if (!(cond))                                                                                         \
            ::zu::throwRequireFailed(#cond, __FILE__, __LINE__, function, std::string(message).c_str());     \
    } while (false)

// A null value becomes a container before the check would pass; the check text stays the plain one.
#define JSON_FAIL(condText, function)                                                                        \
    ::zu::throwRequireFailed(condText, __FILE__, __LINE__, function, nullptr)

namespace zu
{

using Array = std::vector<JsonValue*>;
using Object = std::map<std::string, JsonValue*>;

// Const lookups return this by reference for a missing member or index. It is not a container
// itself, so chained const lookups such as v["a"]["b"] end here too when "a" is absent.
const JsonValue JsonValue::sharedNull;

namespace JsonDetail
{

namespace
{
// Moves a container's elements into pending and leaves it empty.
void detachChildren(Private& value, std::vector<JsonValue*>& pending)
{
    // The pointer is tested as well as the tag because assignDirect sets vt before it allocates:
    // if that allocation throws, the tag says array while the pointer is still null.
    if (value.vt == JsonValue::eArray && value.vu.a)
    {
        pending.insert(pending.end(), value.vu.a->begin(), value.vu.a->end());
        value.vu.a->clear();
    }
    else if (value.vt == JsonValue::eObject && value.vu.o)
    {
        for (auto& m : *value.vu.o)
            pending.push_back(m.second);
        value.vu.o->clear();
    }
}
} // namespace

// Frees a tree of any depth without recursion: each value's elements are detached before the
// value is deleted, so no destructor reaches further than its own empty container.
void Private::clear()
{
    // Works as an explicit stack. For [[1,2],3] it first holds the inner array and 3; 3 is popped
    // and deleted, then the inner array is popped, its 1 and 2 are pushed, and it is deleted
    // empty.
    std::vector<JsonValue*> pending;
    detachChildren(*this, pending);
    while (!pending.empty())
    {
        JsonValue* v = pending.back();
        pending.pop_back();
        detachChildren(*v->p, pending);
        delete v;
    }
    // The elements are gone by now, so only this value's own string or emptied container is left
    // to free.
    switch (vt)
    {
    case JsonValue::eString:
        delete vu.s;
        break;
    case JsonValue::eArray:
        delete vu.a;
        break;
    case JsonValue::eObject:
        delete vu.o;
        break;
    default:
        break;
    }
    // The reset pointers matter to assignDirect, which tests them after a change of type to decide
    // between allocating and reusing. A stale pointer here would be written through after its
    // storage was freed.
    vu = {};
    vt = JsonValue::eNull;
}

// Makes this a deep copy of src, reusing the existing string or container when the types match.
// src must not live inside this value, because the old elements are deleted before the new ones
// are copied; operator= meets this by copying into a fresh Private.
void Private::assignDirect(const Private& src)
{
    if (vt != src.vt)
    {
        clear();
        vt = src.vt;
    }
    switch (src.vt)
    {
    case JsonValue::eNumber:
        vu.n = src.vu.n;
        break;
    case JsonValue::eBoolean:
        vu.b = src.vu.b;
        break;
    case JsonValue::eNull:
        break;
    case JsonValue::eString:
        if (!vu.s)
            vu.s = new std::string(*src.vu.s);
        else
            *vu.s = *src.vu.s;
        break;
    case JsonValue::eArray:
        if (vu.a)
        {
            for (JsonValue* v : *vu.a)
                delete v;
            vu.a->clear();
        }
        else
            vu.a = new Array;
        vu.a->reserve(src.vu.a->size());
        for (const JsonValue* element : *src.vu.a)
            vu.a->push_back(new JsonValue(*element));
        break;
    case JsonValue::eObject:
        if (vu.o)
        {
            for (auto& m : *vu.o)
                delete m.second;
            vu.o->clear();
        }
        else
            vu.o = new Object;
        // The source map is walked in key order, so each new member belongs at the end and the
        // hint spares a search per insertion.
        for (const auto& m : *src.vu.o)
            vu.o->emplace_hint(vu.o->end(), m.first, new JsonValue(*m.second));
        break;
    default:
        JSON_REQUIRE(false, "zu::JsonDetail::Private::assignDirect");
    }
}

// Brings the array to exactly n elements: 5 resized to 3 deletes the last two, 3 resized to 5
// appends two separate copies of fill. A null value becomes an array even when n is 0.
void Private::resize(size_t n, const JsonValue& fill)
{
    constexpr int eArray = JsonValue::eArray;
    if (vt != eArray && vt != JsonValue::eNull)
        JSON_FAIL("vt == eArray", "zu::JsonDetail::Private::resize");
    if (vt == JsonValue::eNull)
    {
        vt = eArray;
        vu.a = new Array;
    }
    Array& a = *vu.a;
    while (a.size() > n)
    {
        delete a.back();
        a.pop_back();
    }
    while (a.size() < n)
        a.push_back(new JsonValue(fill));
}

} // namespace JsonDetail

JsonValue::JsonValue() : p(new JsonDetail::Private) {}

JsonValue::JsonValue(const JsonValue& other) : p(new JsonDetail::Private)
{
    p->assignDirect(*other.p);
}

JsonValue::JsonValue(const std::string& text) : p(new JsonDetail::Private)
{
    p->vt = eString;
    p->vu.s = new std::string(text);
}

JsonValue::~JsonValue()
{
    delete p;
}

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    if (this == &other)
        return *this;
    // Copy first: the source may live inside this value.
    auto* fresh = new JsonDetail::Private;
    // If copying throws, the half-built copy is freed and this value keeps its old content, since
    // p is replaced only after the copy has succeeded.
    try
    {
        fresh->assignDirect(*other.p);
    }
    catch (...)
    {
        delete fresh;
        throw;
    }
    delete p;
    p = fresh;
    return *this;
}

JsonValue& JsonValue::operator=(double n)
{
    p->clear();
    p->vt = eNumber;
    p->vu.n = n;
    return *this;
}

JsonValue& JsonValue::operator=(bool b)
{
    p->clear();
    p->vt = eBoolean;
    p->vu.b = b;
    return *this;
}

JsonValue& JsonValue::operator=(const char* s)
{
    JSON_REQUIRE(s != NULL, "zu::JsonValue::operator =");
    // The text may be this value's own string: copy before releasing it.
    auto* copy = new std::string(s);
    p->clear();
    p->vt = eString;
    p->vu.s = copy;
    return *this;
}

bool JsonValue::isNull() const
{
    return p->vt == eNull;
}
bool JsonValue::isNumber() const
{
    return p->vt == eNumber;
}
bool JsonValue::isString() const
{
    return p->vt == eString;
}
bool JsonValue::isBoolean() const
{
    return p->vt == eBoolean;
}
bool JsonValue::isArray() const
{
    return p->vt == eArray;
}
bool JsonValue::isObject() const
{
    return p->vt == eObject;
}
JsonValue::Type JsonValue::type() const
{
    return static_cast<Type>(p->vt);
}

const char* JsonValue::typeAsString() const
{
    switch (p->vt)
    {
    case eNumber:
        return "number";
    case eString:
        return "string";
    case eBoolean:
        return "boolean";
    case eArray:
        return "array";
    case eObject:
        return "object";
    case eNull:
        return "null";
    default:
        JSON_REQUIRE_MSG(false, "zu::JsonValue::typeAsString", Formatter("Invalid type: %s").format(p->vt));
    }
    return "";
}

double JsonValue::number() const
{
    JSON_REQUIRE(isNumber(), "zu::JsonValue::number");
    return p->vu.n;
}

double JsonValue::number(double fallback) const
{
    return isNumber() ? p->vu.n : fallback;
}

bool JsonValue::boolean() const
{
    JSON_REQUIRE(isBoolean(), "zu::JsonValue::boolean");
    return p->vu.b;
}

bool JsonValue::boolean(bool fallback) const
{
    return isBoolean() ? p->vu.b : fallback;
}

// The pointer belongs to this value and is good only until the string is changed or released. Text
// with an embedded zero byte is stored whole, but a reader of the pointer stops at that byte.
const char* JsonValue::string() const
{
    JSON_REQUIRE(isString(), "zu::JsonValue::string");
    return p->vu.s->c_str();
}

const char* JsonValue::string(const char* fallback) const
{
    return isString() ? p->vu.s->c_str() : fallback;
}

void JsonValue::makeArray()
{
    p->clear();
    p->vt = eArray;
    p->vu.a = new Array;
}

void JsonValue::makeObject()
{
    p->clear();
    p->vt = eObject;
    p->vu.o = new Object;
}

// Counts direct elements or members only. A null value fails the check instead of counting as
// empty, although push_back and the key lookup accept null.
size_t JsonValue::size() const
{
    if (isArray())
        return p->vu.a->size();
    if (isObject())
        return p->vu.o->size();
    JSON_REQUIRE_MSG(false, "zu::JsonValue::size",
                     Formatter("size method is not valid on values of type %s").format(typeAsString()));
    return 0;
}

void JsonValue::push_back(const JsonValue& v)
{
    if (!isArray() && !isNull())
        JSON_FAIL("isArray()", "zu::JsonValue::push_back");
    // Because the copy comes first, pushing the array [1] onto itself gives [1,[1]], and pushing a
    // null value onto itself gives [null].
    auto* copy = new JsonValue(v); // before any change: v may be this value
    if (isNull())
        makeArray();
    p->vu.a->push_back(copy);
}

void JsonValue::push_back(double n)
{
    JsonValue v;
    v = n;
    push_back(v);
}

JsonValue& JsonValue::back()
{
    JSON_REQUIRE(isArray() && !p->vu.a->empty(), "zu::JsonValue::back");
    return *p->vu.a->back();
}

void JsonValue::resize(size_t n)
{
    p->resize(n, sharedNull);
}

// Looking up an absent key inserts a null member and returns it, so v["a"] = 1.0 on a null v
// builds an object with one member. Even a plain read through this overload can therefore change
// the object; the const overload does not.
JsonValue& JsonValue::operator[](const char* key)
{
    if (!isObject() && !isNull())
        JSON_FAIL("isObject()", "zu::JsonValue::operator []");
    if (isNull())
        makeObject();
    auto it = p->vu.o->find(key);
    if (it == p->vu.o->end())
        it = p->vu.o->emplace(key, new JsonValue).first;
    return *it->second;
}

// Unlike the key lookup, this neither creates an array from null nor grows one. The elements are
// held by pointer, so the returned reference survives a later push_back that moves the array's
// storage.
JsonValue& JsonValue::operator[](size_t idx)
{
    if (!isArray() || idx >= p->vu.a->size())
        JSON_FAIL("isArray() && 0 <= idx && idx < p->vu.a->size()", "zu::JsonValue::operator []");
    return *(*p->vu.a)[idx];
}

const JsonValue& JsonValue::operator[](const char* key) const
{
    if (!isObject() || !key)
        return sharedNull;
    auto it = p->vu.o->find(key);
    return it == p->vu.o->end() ? sharedNull : *it->second;
}

const JsonValue& JsonValue::operator[](size_t index) const
{
    if (!isArray() || index >= p->vu.a->size())
        return sharedNull;
    return *(*p->vu.a)[index];
}

// Tells a member that holds null from one that is absent, which the const lookup cannot do, as
// both read as null there.
bool JsonValue::hasMember(const char* key) const
{
    return isObject() && key && p->vu.o->find(key) != p->vu.o->end();
}

// Lives on the heap with one owner: copying an iterator allocates a second cell, so advancing the
// copy leaves the first where it was.
struct JsonValue::ObjectIterator::Cell
{
    Object::iterator position;
    Object::iterator end;
};

JsonValue::ObjectIterator::ObjectIterator(Cell* cell) : cell(cell), current{std::string(), nullptr} {}

JsonValue::ObjectIterator::ObjectIterator(const ObjectIterator& other)
    : cell(new Cell(*other.cell)), current{std::string(), nullptr}
{
}

JsonValue::ObjectIterator& JsonValue::ObjectIterator::operator=(const ObjectIterator& other)
{
    *cell = *other.cell;
    return *this;
}

JsonValue::ObjectIterator::~ObjectIterator()
{
    delete cell;
}

// Fills the pair from the current position, so the position must not be the end. The key is
// copied, while the second half points at the element in the tree. Each dereference overwrites the
// same pair, so a reference kept from an earlier one shows the new member.
void JsonValue::ObjectIterator::refresh() const
{
    current.first = cell->position->first;
    current.second = cell->position->second;
}

const JsonValue::ObjectIterator::Pair* JsonValue::ObjectIterator::operator->() const
{
    refresh();
    return &current;
}

const JsonValue::ObjectIterator::Pair& JsonValue::ObjectIterator::operator*() const
{
    refresh();
    return current;
}

JsonValue::ObjectIterator& JsonValue::ObjectIterator::operator++()
{
    ++cell->position;
    return *this;
}

bool JsonValue::ObjectIterator::operator!=(const ObjectIterator& other) const
{
    return cell->position != other.cell->position;
}

// The function name is passed in so that a failed check reports the begin or end call that was
// made. The const callers can share this because constness stops at the pointer p and does not
// reach the map behind it.
JsonValue::ObjectIterator JsonValue::makeIterator(bool atEnd, const char* function) const
{
    if (!isObject())
        JSON_FAIL("isObject()", function);
    Object& o = *p->vu.o;
    return ObjectIterator(new ObjectIterator::Cell{atEnd ? o.end() : o.begin(), o.end()});
}

JsonValue::ObjectIterator JsonValue::beginObject()
{
    return makeIterator(false, "zu::JsonValue::beginObject");
}
JsonValue::ObjectIterator JsonValue::endObject()
{
    return makeIterator(true, "zu::JsonValue::endObject");
}
JsonValue::ObjectIterator JsonValue::beginObject() const
{
    return makeIterator(false, "zu::JsonValue::beginObject");
}
JsonValue::ObjectIterator JsonValue::endObject() const
{
    return makeIterator(true, "zu::JsonValue::endObject");
}

// Exchanges only the two pointers, so nothing is copied. References to elements stay valid but now
// belong to the other value's tree.
void JsonValue::swap(JsonValue& other)
{
    std::swap(p, other.p);
}

} // namespace zu
