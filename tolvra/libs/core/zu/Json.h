#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zu
{

class JsonValue;

namespace JsonDetail
{
struct Private;
class Deserializator;
class Serializator;
} // namespace JsonDetail

// Handle to a heap JSON value. Copies are deep; object members are kept in
// ascending byte order of their keys.
class JsonValue
{
public:
    enum Type
    {
        eNumber = 0,
        eString = 1,
        eBoolean = 2,
        eArray = 3,
        eObject = 4,
        eNull = 5
    };

    // Position in an object's members, seen as a pair of first (key) and second (value pointer).
    class ObjectIterator
    {
    public:
        struct Pair
        {
            std::string first;
            JsonValue* second;
        };

        ObjectIterator(const ObjectIterator& other);
        ObjectIterator& operator=(const ObjectIterator& other);
        ~ObjectIterator();

        const Pair* operator->() const;
        const Pair& operator*() const;
        ObjectIterator& operator++();
        bool operator!=(const ObjectIterator& other) const;
        bool operator==(const ObjectIterator& other) const { return !(*this != other); }

    private:
        friend class JsonValue;
        struct Cell;
        explicit ObjectIterator(Cell* cell);
        void refresh() const;

        Cell* cell;
        mutable Pair current;
    };

    JsonValue();
    JsonValue(const JsonValue& other);
    JsonValue(const std::string& text);
    ~JsonValue();

    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(double n);
    JsonValue& operator=(bool b);
    JsonValue& operator=(const char* s);
    JsonValue& operator=(const std::string& s) { return *this = s.c_str(); }
    // Integers would otherwise pick the bool overload.
    JsonValue& operator=(int n) { return *this = static_cast<double>(n); }
    JsonValue& operator=(unsigned n) { return *this = static_cast<double>(n); }
    JsonValue& operator=(long n) { return *this = static_cast<double>(n); }
    JsonValue& operator=(unsigned long n) { return *this = static_cast<double>(n); }
    JsonValue& operator=(long long n) { return *this = static_cast<double>(n); }
    JsonValue& operator=(unsigned long long n) { return *this = static_cast<double>(n); }
    JsonValue& operator=(float n) { return *this = static_cast<double>(n); }

    bool isNull() const;
    bool isNumber() const;
    bool isString() const;
    bool isBoolean() const;
    bool isArray() const;
    bool isObject() const;
    Type type() const;
    const char* typeAsString() const;

    double number() const;
    double number(double fallback) const;
    bool boolean() const;
    bool boolean(bool fallback) const;
    const char* string() const;
    const char* string(const char* fallback) const;

    void makeArray();
    void makeObject();
    size_t size() const;
    void push_back(const JsonValue& v);
    void push_back(double n);
    JsonValue& back();
    void resize(size_t n);

    JsonValue& operator[](const char* key);
    JsonValue& operator[](const std::string& key) { return (*this)[key.c_str()]; }
    JsonValue& operator[](size_t index);
    JsonValue& operator[](int index) { return (*this)[static_cast<size_t>(index)]; }
    const JsonValue& operator[](const char* key) const;
    const JsonValue& operator[](const std::string& key) const { return (*this)[key.c_str()]; }
    const JsonValue& operator[](size_t index) const;
    const JsonValue& operator[](int index) const { return (*this)[static_cast<size_t>(index)]; }
    // True when this is an object holding the key (no insertion).
    bool hasMember(const char* key) const;

    ObjectIterator beginObject();
    ObjectIterator endObject();
    ObjectIterator beginObject() const;
    ObjectIterator endObject() const;

    void swap(JsonValue& other);

    static const JsonValue sharedNull;

private:
    friend struct JsonDetail::Private;
    friend class JsonDetail::Deserializator;
    friend class JsonDetail::Serializator;
    ObjectIterator makeIterator(bool atEnd, const char* function) const;

    JsonDetail::Private* p;
};

namespace JsonDetail
{
struct Private
{
    int vt = JsonValue::eNull;
    union
    {
        double n;
        bool b;
        std::string* s;
        std::vector<JsonValue*>* a;
        std::map<std::string, JsonValue*>* o;
    } vu{};

    Private() = default;
    ~Private() { clear(); }
    Private(const Private&) = delete;
    Private& operator=(const Private&) = delete;

    void clear();
    void assignDirect(const Private& src);
    void resize(size_t n, const JsonValue& fill);
};
} // namespace JsonDetail

struct JsonParseError
{
    bool failed = false;
    std::string message;
};

// Arrays and objects nest at most this deep in a parsed text: far above any real document, and
// low enough that copying and writing the value never exhaust a small thread stack.
constexpr int maxJsonNesting = 1000;

void serializeJson(const JsonValue& value, std::string& output, bool compact);
// A text nesting deeper than maxJsonNesting fails like a syntax error, with its position.
void parseJson(JsonValue& result, const char* text, JsonParseError* error);

// Convenience forms used across the system.
inline std::string serializeJson(const JsonValue& value, bool compact = false)
{
    std::string out;
    serializeJson(value, out, compact);
    return out;
}

} // namespace zu
