/*
 * Fetches typed fields from JSON objects for the readers built on top. Required fields pass
 * through one shared check that throws with the caller's path in the message; optional ones
 * quietly yield a default. Integers arrive as double and are narrowed by toInt.
 */
#include "testfw/JsonFields.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tfw::fields
{

void throwNull(const std::string& path)
{
    throw std::runtime_error("Value of required field is null: '" + path + "'");
}

void throwWrongType(const std::string& path)
{
    // The two blanks after "field" are part of this text; readApiType in the descriptor reader
    // words its own with one.
    throw std::runtime_error("Type of required field  is incorrect: '" + path + "'");
}

void throwBadValue(const std::string& path)
{
    throw std::runtime_error("Value of required field is incorrect: '" + path + "'");
}

int toInt(double value)
{
    // NaN compares false with both limits and would reach the cast, which is undefined for it. The
    // limit checks guard the cast likewise: 3e9 gives 2147483647, while -2.9 passes through and
    // gives -2.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

namespace
{
// hasKind selects the type test, so one function serves all three kinds. Null is tested first, or
// a missing key would be reported as a wrong type. The result refers into parent, and the callers
// copy from it at once.
const zu::JsonValue& required(const zu::JsonValue& parent, const char* key, const std::string& path,
                              bool (zu::JsonValue::*hasKind)() const)
{
    const zu::JsonValue& value = parent[key];
    if (value.isNull())
        throwNull(path);
    if (!(value.*hasKind)())
        throwWrongType(path);
    return value;
}
} // namespace

double requiredNumber(const zu::JsonValue& parent, const char* key, const std::string& path)
{
    return required(parent, key, path, &zu::JsonValue::isNumber).number();
}

std::string requiredString(const zu::JsonValue& parent, const char* key, const std::string& path)
{
    return required(parent, key, path, &zu::JsonValue::isString).string();
}

bool requiredBoolean(const zu::JsonValue& parent, const char* key, const std::string& path)
{
    return required(parent, key, path, &zu::JsonValue::isBoolean).boolean();
}

int optionalInt(const zu::JsonValue& parent, const char* key, int defaultValue)
{
    const zu::JsonValue& value = parent[key];
    // A fraction is cut, so 16.7 gives 16, but the string "16" is not a number and gives the
    // default.
    return value.isNumber() ? toInt(value.number()) : defaultValue;
}

double optionalNumber(const zu::JsonValue& parent, const char* key, double defaultValue)
{
    return parent[key].number(defaultValue);
}

bool optionalBoolean(const zu::JsonValue& parent, const char* key, bool defaultValue)
{
    return parent[key].boolean(defaultValue);
}

std::string optionalString(const zu::JsonValue& parent, const char* key)
{
    return parent[key].string("");
}

int indexOfName(const char* const* names, int count, const std::string& text)
{
    for (int i = 0; i < count; ++i)
        if (text == names[i])
            return i;
    return -1;
}

} // namespace tfw::fields
