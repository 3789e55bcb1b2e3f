/*
 * Converts text to and from the quoted literal that ends a portable battery query. The two
 * functions are inverses, so names with quotes or backslashes survive the trip.
 */
#include "platform/wmi/Queries.h"

namespace wmi::queries
{

std::string quoteString(const std::string& text)
{
    std::string literal = "\"";
    for (const char c : text)
    {
        if (c == '\\' || c == '"')
            literal += '\\';
        literal += c;
    }
    return literal + '"';
}

std::optional<std::string> unquoteString(const std::string& literal)
{
    if (literal.size() < 2 || literal.front() != '"')
        return std::nullopt;
    std::string text;
    for (size_t i = 1; i < literal.size(); ++i)
    {
        const char c = literal[i];
        if (c == '"')
        {
            // The closing quote must end the query.
            if (i + 1 != literal.size())
                return std::nullopt;
            return text;
        }
        if (c == '\\')
        {
            // Steps onto the escaped character, which is then taken as it stands: \" adds a quote
            // instead of closing the literal.
            if (++i == literal.size())
                return std::nullopt;
        }
        text += literal[i];
    }
    return std::nullopt;
}

} // namespace wmi::queries
