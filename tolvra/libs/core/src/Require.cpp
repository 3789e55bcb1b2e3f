/*
 * Builds the exception for a condition that did not hold and shortens a compiler's function
 * signature to its qualified name. throwRequireFailed formats the place of the failure, then the
 * require_failed constructor has describe compose the what() text and keeps message and place
 * apart as well. Null texts count as empty, and each text is cut at kMaxText.
 */
#include "zu/Require.h"

#include "zu/Formatter.h"

#include <cstdio>
#include <cstring>

namespace zu
{

namespace
{
constexpr size_t kMaxText = 2047;

std::string limited(const char* text)
{
    std::string s = text ? text : "";
    if (s.size() > kMaxText)
        s.resize(kMaxText);
    return s;
}

bool present(const char* text)
{
    return text && *text;
}
} // namespace

std::string require_failed::describe(const char* message, const char* where)
{
    std::string text;
    if (present(message) && present(where))
        text = Formatter("Required condition not met. Msg: \"%s\", %s").format(message, where);
    else if (present(message))
        text = Formatter("Required condition not met. Msg: \"%s\"").format(message);
    else if (present(where))
        text = Formatter("Required condition not met, %s").format(where);
    else
        text = "Required condition not met.";
    if (text.size() > kMaxText)
        text.resize(kMaxText);
    return text;
}

require_failed::require_failed(const char* message, const char* where)
    : std::runtime_error(describe(message, where)), message(limited(message)), where(limited(where))
{
}

void throwRequireFailed(const char* condition, const char* file, int line, const char* function,
                        const char* message)
{
    // One byte more than kMaxText for the terminator: snprintf cuts a longer text to 2047
    // characters.
    char where[kMaxText + 1];
    std::snprintf(where, sizeof where, "cond: (%s) in %s, file: %s:#%d", condition ? condition : "",
                  function ? function : "", file ? file : "", line);
    throw require_failed(message, where);
}

namespace detail
{
std::string qualifiedName(const char* prettyFunction)
{
    // Keep the name between the return type and the parameter list.
    std::string s = prettyFunction ? prettyFunction : "";
    // A '(' inside template arguments, as in "A<int (*)()>", does not open the parameter list, so
    // only one at depth 0 ends the name.
    int depth = 0;
    size_t open = std::string::npos;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == '(' && depth == 0)
        {
            open = i;
            break;
        }
        if (s[i] == '<')
            ++depth;
        else if (s[i] == '>')
            --depth;
    }
    std::string head = s.substr(0, open);
    depth = 0;
    size_t start = 0;
    // Walks back to the last space outside angle brackets: "void a::B<int, int>::f(int)" gives
    // "a::B<int, int>::f", the space after the comma being passed at depth 1. Without such a
    // space, as for a constructor, the whole head is the name.
    for (size_t i = head.size(); i-- > 0;)
    {
        const char c = head[i];
        if (c == '>')
            ++depth;
        else if (c == '<')
            --depth;
        else if (c == ' ' && depth == 0)
        {
            start = i + 1;
            break;
        }
    }
    return head.substr(start);
}
} // namespace detail

} // namespace zu
