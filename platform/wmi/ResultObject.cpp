/*
 * Creates typed values and keeps them by property name. Each factory sets the type and its one
 * matching field and leaves the others at their defaults, so a reader has to pick the field by
 * type.
 */
#include "platform/wmi/ResultObject.h"

namespace wmi
{

Variant Variant::ofString(std::string value)
{
    Variant variant;
    variant.type = VariantType::String;
    variant.text = std::move(value);
    return variant;
}

Variant Variant::ofInt32(int32_t value)
{
    Variant variant;
    variant.type = VariantType::Int32;
    variant.int32 = value;
    return variant;
}

Variant Variant::ofUInt64(uint64_t value)
{
    Variant variant;
    variant.type = VariantType::UInt64;
    variant.uint64 = value;
    return variant;
}

Variant Variant::ofArray(std::vector<int32_t> values)
{
    Variant variant;
    variant.type = VariantType::Int32Array;
    variant.array = std::move(values);
    return variant;
}

// A second value for the same name replaces the first.
void ResultObject::set(const std::string& name, Variant value)
{
    m_properties[name] = std::move(value);
}

// The pointer stays valid while other properties are added.
const Variant* ResultObject::get(const std::string& name) const
{
    const auto found = m_properties.find(name);
    return found == m_properties.end() ? nullptr : &found->second;
}

} // namespace wmi
