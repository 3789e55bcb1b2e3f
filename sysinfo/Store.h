#pragma once

#include "sysinfo/Value.h"

#include <cstdint>
#include <map>
#include <string>

namespace sysinfo
{

// One machine description: typed values under slash-path keys, in byte order of the
// keys. Entries are never removed; setting a key again replaces its text and tag.
// No lock: one thread at a time.
class Store
{
    using Map = std::map<std::string, Value>;

public:
    // Keys that begin with a prefix, in key order. Valid while its store lives unchanged.
    class PrefixRange
    {
    public:
        bool atEnd() const { return m_position == m_store->m_entries.end(); }
        const std::string& key() const { return m_position->first; }
        void next();

    private:
        friend class Store;
        PrefixRange(const Store* store, std::string prefix);

        const Store* m_store;
        Map::const_iterator m_position;
        std::string m_prefix;
    };

    void setBool(const std::string& key, bool value);
    void setInt(const std::string& key, int32_t value);
    void setLong(const std::string& key, int64_t value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);

    bool has(const std::string& key) const;
    const Value* find(const std::string& key) const;

    // Absent keys read as false, 0 or "". Numeric getters read only their own tag or
    // "string"; any other tag reads as false or 0.
    bool getBool(const std::string& key) const;
    int32_t getInt(const std::string& key) const;
    int64_t getLong(const std::string& key) const;
    double getDouble(const std::string& key) const;
    std::string getString(const std::string& key) const;

    PrefixRange keysWithPrefix(const std::string& prefix) const;
    PrefixRange allKeys() const;

    // A flat object of key to text; the tags stay behind.
    std::string toJson(bool compact) const;
    // Merges the members of a JSON object: booleans, numbers and strings; other members
    // are skipped, and text that is not a JSON object changes nothing.
    void fromJson(const std::string& text);

private:
    // The value of the key when it carries the tag or "string", else null.
    const Value* findReadable(const std::string& key, const char* type) const;

    Map m_entries;
};

// prefix + "/" + index + "/" + suffix, the key of one item of an indexed group.
std::string makeKey(std::string prefix, int32_t index, std::string suffix);

} // namespace sysinfo
