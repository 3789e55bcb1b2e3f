/*
 * Turns a false condition into an exception that carries a message and a place. The macros test
 * the condition where they stand and, only when it fails, hand its source text, file, line and
 * shortened function name to throwRequireFailed, which never returns. Code after a check may
 * therefore rely on the condition.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace zu
{

// Exception of a broken precondition.
class require_failed : public std::runtime_error
{
public:
    require_failed(const char* message, const char* where);

    static std::string describe(const char* message, const char* where);

    // Owned strings, so a handler can still read them once the temporaries the macros pass are
    // gone.
    std::string message;
    std::string where;
};

// message is null when the check gave none, as from ZU_REQUIRE.
[[noreturn]] void throwRequireFailed(const char* condition, const char* file, int line, const char* function,
                                     const char* message);

} // namespace zu

// ZU_REQUIRE(cond) / ZU_REQUIRE_MSG(cond, msg): throw zu::require_failed when cond is false.
// The function name is the qualified one the compiler knows (namespace and class included).
#define ZU_FUNCTION_NAME __PRETTY_FUNCTION__
// The do-while makes the check one statement, so it can stand unbraced between if and else. With n
// = 0, ZU_REQUIRE(n > 0) passes "n > 0" as the condition.
#define ZU_REQUIRE(cond)                                                                                     \
    do                                                                                                       \
    {                                                                                                        \
        if (!(cond))                                                                                         \
            ::zu::throwRequireFailed(#cond, __FILE__, __LINE__,                                              \
                                     ::zu::detail::qualifiedName(ZU_FUNCTION_NAME).c_str(), nullptr);        \
    } while (false)
// msg is evaluated only on failure, so building a costly text there is free while cond holds. It
// may be a std::string or a non-null C string; the temporary copy lives until the call ends.
#define ZU_REQUIRE_MSG(cond, msg)                                                                            \
    do                                                                                                       \
    {                                                                                                        \
        if (!(cond))                                                                                         \
            ::zu::throwRequireFailed(#cond, __FILE__, __LINE__,                                              \
                                     ::zu::detail::qualifiedName(ZU_FUNCTION_NAME).c_str(),                  \
                                     std::string(msg).c_str());                                              \
    } while (false)

namespace zu::detail
{
// "void zu::JsonValue::size() const" -> "zu::JsonValue::size"
std::string qualifiedName(const char* prettyFunction);
} // namespace zu::detail
