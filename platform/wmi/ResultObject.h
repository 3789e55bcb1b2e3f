#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wmi
{

// The property types the machine-description queries read.
enum class VariantType
{
    String,
    Int32,
    UInt64,
    Int32Array,
};

// One property value. 64-bit numbers travel as decimal strings, as WMI sends them; UInt64
// stands for the rarer binary form.
struct Variant
{
    VariantType type = VariantType::String;
    std::string text;
    int32_t int32 = 0;
    uint64_t uint64 = 0;
    std::vector<int32_t> array;

    static Variant ofString(std::string value);
    static Variant ofInt32(int32_t value);
    static Variant ofUInt64(uint64_t value);
    static Variant ofArray(std::vector<int32_t> values);
};

// One result object of a query: named properties; a property the source does not know is
// simply absent.
class ResultObject
{
public:
    void set(const std::string& name, Variant value);
    // Null when the object has no such property.
    const Variant* get(const std::string& name) const;

private:
    std::map<std::string, Variant> m_properties;
};

using ResultSet = std::vector<ResultObject>;

} // namespace wmi
