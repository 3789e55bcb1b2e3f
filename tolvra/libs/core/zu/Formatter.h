/*
 * Builds a text from a pattern: operator% takes one argument and returns the formatter, so that
 * calls chain, and str() gives the result; format() does both in one call.
 */
#pragma once

#include <deque>
#include <string>

namespace zu
{

// Fills "%s" placeholders of a pattern with arguments in order; "%%" gives "%".
class Formatter
{
public:
    explicit Formatter(const char* pattern);

    Formatter& operator%(const int& value);
    Formatter& operator%(const unsigned int& value);
    Formatter& operator%(const long& value);
    Formatter& operator%(const unsigned long& value);
    Formatter& operator%(const long long& value);
    Formatter& operator%(const unsigned long long& value);
    Formatter& operator%(const float& value);
    Formatter& operator%(const double& value);
    // A string literal picks this overload, since array decay ranks above a conversion to
    // std::string.
    Formatter& operator%(const char* const& value);
    Formatter& operator%(const std::string& value);

    std::string str() const;

    // A braced list is evaluated left to right, so format("%s-%s", 1, 2) passes 1 before 2.
    template <typename... Args> std::string format(const Args&... args)
    {
        (void)std::initializer_list<int>{((*this % args), 0)...};
        return str();
    }

    std::string pattern;
    std::deque<std::string> arguments;
};

// Shorthand: zu::format("a %s b", x, y).
template <typename... Args> std::string format(const char* pattern, const Args&... args)
{
    return Formatter(pattern).format(args...);
}

} // namespace zu
