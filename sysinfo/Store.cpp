/*
 * Keeps the machine description in one sorted map from key to typed value. Setters create or
 * overwrite an entry, and the typed getters go through findReadable, which decides whether the
 * stored tag may be read as the wanted type. Prefix ranges walk the same map in place, and the
 * JSON functions write it out as text or merge members back in through the ordinary setters.
 */
#include "sysinfo/Store.h"

#include "zu/Json.h"

#include <utility>

namespace sysinfo
{
namespace
{

// A text shorter than the prefix compares unequal, and an empty prefix matches every text.
bool beginsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// Sorted keys with a common prefix lie next to each other, so the walk starts at the first key not
// less than the prefix. m_position is declared before m_prefix and so is set before the prefix is
// moved from; that member order must stay.
Store::PrefixRange::PrefixRange(const Store* store, std::string prefix)
    : m_store(store), m_position(store->m_entries.lower_bound(prefix)), m_prefix(std::move(prefix))
{
    if (!atEnd() && !beginsWith(key(), m_prefix))
        m_position = m_store->m_entries.end();
}

// Must not be called at the end. The first key without the prefix ends the range for good: for
// "a/", the keys "a/1" and "a/2" are visited and "b" moves the position to the end.
void Store::PrefixRange::next()
{
    ++m_position;
    if (!atEnd() && !beginsWith(key(), m_prefix))
        m_position = m_store->m_entries.end();
}

void Store::setBool(const std::string& key, bool value)
{
    m_entries[key].setBool(value);
}

void Store::setInt(const std::string& key, int32_t value)
{
    m_entries[key].setInt(value);
}

void Store::setLong(const std::string& key, int64_t value)
{
    m_entries[key].setLong(value);
}

void Store::setDouble(const std::string& key, double value)
{
    m_entries[key].setDouble(value);
}

void Store::setString(const std::string& key, const std::string& value)
{
    m_entries[key].setString(value);
}

bool Store::has(const std::string& key) const
{
    return m_entries.count(key) != 0;
}

// The pointer leads into the map and stays usable while other keys are added, but what it shows
// changes when its key is set again.
const Value* Store::find(const std::string& key) const
{
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

// Accepting "string" lets the typed getters read values that came back from JSON as text.
const Value* Store::findReadable(const std::string& key, const char* type) const
{
    const Value* value = find(key);
    if (value && (value->type() == type || value->type() == "string"))
        return value;
    return nullptr;
}

bool Store::getBool(const std::string& key) const
{
    const Value* value = findReadable(key, "bool");
    return value ? value->toBool() : false;
}

int32_t Store::getInt(const std::string& key) const
{
    const Value* value = findReadable(key, "int");
    return value ? value->toInt() : 0;
}

int64_t Store::getLong(const std::string& key) const
{
    const Value* value = findReadable(key, "long");
    return value ? value->toLong() : 0;
}

double Store::getDouble(const std::string& key) const
{
    const Value* value = findReadable(key, "double");
    return value ? value->toDouble() : 0.0;
}

// Returns the text of any value whatever its tag, unlike the typed getters.
std::string Store::getString(const std::string& key) const
{
    const Value* value = find(key);
    return value ? value->text() : std::string();
}

Store::PrefixRange Store::keysWithPrefix(const std::string& prefix) const
{
    return PrefixRange(this, prefix);
}

// The empty prefix starts at the first key and matches all of them.
Store::PrefixRange Store::allKeys() const
{
    return PrefixRange(this, std::string());
}

std::string Store::toJson(bool compact) const
{
    zu::JsonValue root;
    // An empty description is still an object for the server, never null.
    root.makeObject();
    // Every value goes out as a JSON string, numbers and booleans too, so reading the result back
    // with fromJson yields string entries.
    for (const auto& [key, value] : m_entries)
        root[key] = value.text();
    std::string text;
    zu::serializeJson(root, text, compact);
    return text;
}

void Store::fromJson(const std::string& text)
{
    zu::JsonValue root;
    zu::JsonParseError error;
    zu::parseJson(root, text.c_str(), &error);
    // Leaves before the first setter runs, so a failed parse cannot leave a half-merged store.
    if (error.failed || !root.isObject())
        return;
    for (auto it = root.beginObject(); it != root.endObject(); ++it)
    {
        const zu::JsonValue& member = *it->second;
        if (member.isBoolean())
            setBool(it->first, member.boolean());
        else if (member.isNumber())
            setDouble(it->first, member.number());
        else if (member.isString())
            setString(it->first, member.string());
    }
}

std::string makeKey(std::string prefix, int32_t index, std::string suffix)
{
    return prefix + "/" + std::to_string(index) + "/" + suffix;
}

} // namespace sysinfo
