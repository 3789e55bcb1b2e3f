#pragma once

#include "zu/Json.h"

#include <string>

// Small edits of JSON fixtures, so error tables can start from one valid record.
namespace tfw::test
{

inline zu::JsonValue parsed(const std::string& text)
{
    zu::JsonValue json;
    zu::parseJson(json, text.c_str(), nullptr);
    return json;
}

// A copy of object without the member key (the value type has no erase).
inline zu::JsonValue without(const zu::JsonValue& object, const std::string& key)
{
    zu::JsonValue copy;
    copy.makeObject();
    for (auto it = object.beginObject(); it != object.endObject(); ++it)
        if (it->first != key)
            copy[it->first] = *it->second;
    return copy;
}

inline zu::JsonValue with(const zu::JsonValue& object, const std::string& key, const zu::JsonValue& value)
{
    zu::JsonValue copy = object;
    copy[key] = value;
    return copy;
}

// {"results": [record]} or [entry]: one element wrapped the way the readers expect.
inline zu::JsonValue arrayOf(const zu::JsonValue& element)
{
    zu::JsonValue array;
    array.push_back(element);
    return array;
}

} // namespace tfw::test
