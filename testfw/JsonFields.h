#pragma once

#include "zu/Json.h"

#include <exception>
#include <string>

// Field access shared by the readers of descriptors, results and the test list.
// path is the key as the error texts name it, for example "results[].version".
namespace tfw::fields
{

[[noreturn]] void throwNull(const std::string& path);
[[noreturn]] void throwWrongType(const std::string& path);
[[noreturn]] void throwBadValue(const std::string& path);

// Truncates toward zero; values outside int saturate, NaN gives 0.
int toInt(double value);

// Required members: absent or null and wrong kind raise the two standard texts.
double requiredNumber(const zu::JsonValue& parent, const char* key, const std::string& path);
std::string requiredString(const zu::JsonValue& parent, const char* key, const std::string& path);
bool requiredBoolean(const zu::JsonValue& parent, const char* key, const std::string& path);

// Optional members: the default for anything but the expected kind.
int optionalInt(const zu::JsonValue& parent, const char* key, int defaultValue);
double optionalNumber(const zu::JsonValue& parent, const char* key, double defaultValue);
bool optionalBoolean(const zu::JsonValue& parent, const char* key, bool defaultValue);
std::string optionalString(const zu::JsonValue& parent, const char* key);

// Position of text in names[0..count), or -1.
int indexOfName(const char* const* names, int count, const std::string& text);

// Parses text (a syntax error raises) and hands the value to read. Any std::exception
// becomes false, with its text in *error when error is given.
template <typename Read> bool parseAndRead(const std::string& text, std::string* error, Read read)
{
    try
    {
        zu::JsonValue json;
        zu::parseJson(json, text.c_str(), nullptr);
        read(json);
        return true;
    }
    catch (const std::exception& e)
    {
        if (error)
            *error = e.what();
        return false;
    }
}

} // namespace tfw::fields
