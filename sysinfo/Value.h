#pragma once

#include <cstdint>
#include <string>

namespace sysinfo
{

// One machine-description value: always kept as text, with a tag saying which setter
// wrote it ("bool", "int", "long", "double" or "string").
class Value
{
public:
    void setBool(bool value);
    void setInt(int32_t value);
    void setLong(int64_t value);
    // Six significant digits, as printf's "%g".
    void setDouble(double value);
    void setString(const std::string& value);

    // The text is parsed like stream extraction: leading blanks skipped, trailing text
    // ignored; no number, a number out of range or a boolean other than 0/1 give 0/false.
    bool toBool() const;
    int32_t toInt() const;
    int64_t toLong() const;
    double toDouble() const;

    const std::string& type() const { return m_type; }
    const std::string& text() const { return m_text; }

private:
    void set(std::string text, const char* type);

    std::string m_text;
    std::string m_type;
};

} // namespace sysinfo
