/*
 * Fills a pattern with arguments: each operator% turns its value into text at once and appends it,
 * and str() then puts the texts in place of the "%s" marks from left to right. The argument's type
 * is settled by the overload, so "%s" serves numbers and strings alike.
 */
#include "zu/Formatter.h"

#include <sstream>

namespace zu
{

namespace
{
template <typename T> std::string toText(const T& value)
{
    // A fresh default stream each time: decimal integers, six significant digits.
    std::ostringstream out;
    out << value;
    return out.str();
}
} // namespace

// A null pattern becomes an empty one.
Formatter::Formatter(const char* pattern) : pattern(pattern ? pattern : "") {}

Formatter& Formatter::operator%(const int& value)
{
    arguments.push_back(toText(value));
    return *this;
}
Formatter& Formatter::operator%(const unsigned int& value)
{
    arguments.push_back(toText(value));
    return *this;
}
Formatter& Formatter::operator%(const long& value)
{
    arguments.push_back(toText(value));
    return *this;
}
Formatter& Formatter::operator%(const unsigned long& value)
{
    arguments.push_back(toText(value));
    return *this;
}
Formatter& Formatter::operator%(const long long& value)
{
    arguments.push_back(toText(value));
    return *this;
}
Formatter& Formatter::operator%(const unsigned long long& value)
{
    arguments.push_back(toText(value));
    return *this;
}
Formatter& Formatter::operator%(const float& value)
{
    arguments.push_back(toText(value));
    return *this;
}
// With six significant digits 1234567.0 becomes "1.23457e+06".
Formatter& Formatter::operator%(const double& value)
{
    arguments.push_back(toText(value));
    return *this;
}
Formatter& Formatter::operator%(const char* const& value)
{
    // A null string still takes its place in the list, so later arguments keep their marks.
    arguments.push_back(value ? value : "");
    return *this;
}
Formatter& Formatter::operator%(const std::string& value)
{
    arguments.push_back(value);
    return *this;
}

// Changes nothing and starts at the first argument on each call. "%s of %s, 100%%" with 3 and 7
// gives "3 of 7, 100%".
std::string Formatter::str() const
{
    std::string out;
    out.reserve(pattern.size());
    auto next = arguments.begin();
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        const char c = pattern[i];
        // A percent sign at the very end has no partner and is copied as it is.
        if (c != '%' || i + 1 == pattern.size())
        {
            out += c;
            continue;
        }
        const char d = pattern[++i];
        if (d == '%')
            out += '%';
        else if (d == 's')
        {
            // A mark without an argument yields nothing, and surplus arguments are ignored.
            if (next != arguments.end())
                out += *next++;
        }
        else
        {
            // Other pairs, such as "%d", are copied unchanged and use up no argument.
            out += c;
            out += d;
        }
    }
    return out;
}

} // namespace zu
