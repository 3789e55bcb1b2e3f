/*
 * Turns typed values into text and back: the typed setters all go through set, which replaces text
 * and type tag together, while the getters parse the text whatever the tag says.
 */
#include "sysinfo/Value.h"

#include <locale>
#include <sstream>
#include <utility>

namespace sysinfo
{
namespace
{

// The C locale Qt installs must not change how numbers read.
template <typename T> T parse(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T value{};
    // On overflow the extraction stores the nearest limit and fails, so "3000000000" read as
    // int32_t must return T{} here, not 2147483647.
    if (!(in >> value))
        return T{};
    return value;
}

} // namespace

void Value::set(std::string text, const char* type)
{
    m_text = std::move(text);
    m_type = type;
}

void Value::setBool(bool value)
{
    set(value ? "1" : "0", "bool");
}

void Value::setInt(int32_t value)
{
    set(std::to_string(value), "int");
}

void Value::setLong(int64_t value)
{
    set(std::to_string(value), "long");
}

void Value::setDouble(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    set(out.str(), "double");
}

void Value::setString(const std::string& value)
{
    set(value, "string");
}

bool Value::toBool() const
{
    return parse<bool>(m_text);
}

int32_t Value::toInt() const
{
    return parse<int32_t>(m_text);
}

int64_t Value::toLong() const
{
    return parse<int64_t>(m_text);
}

double Value::toDouble() const
{
    return parse<double>(m_text);
}

} // namespace sysinfo
