#pragma once

// Shared by the query helpers (linked runtime) and the enumeration (runtime bound at run time).

#include "cvx/cl/Base.h"

#include <CL/cl.h>
#include <string>
#include <vector>

namespace cvx::cl
{

template <typename Object, typename Parameter>
using InfoFunction = cl_int (*)(Object, Parameter, size_t, void*, size_t*);

// Object and parameter types follow from the function alone (parameters are often int literals).
template <typename T> struct NotDeduced
{
    using type = T;
};

// A fixed-size query, its status to checkError with the given source position.
template <typename Value, typename Object, typename Parameter>
Value queryInfo(InfoFunction<Object, Parameter> function, typename NotDeduced<Object>::type object,
                typename NotDeduced<Parameter>::type parameter, const char* file = __FILE__,
                int line = __LINE__)
{
    Value value{};
    checkError(function(object, parameter, sizeof(value), &value, nullptr), file, line);
    return value;
}

// Size, then value; the text up to its first zero byte, trimmed and collapsed.
template <typename Object, typename Parameter>
std::string queryInfoString(InfoFunction<Object, Parameter> function,
                            typename NotDeduced<Object>::type object,
                            typename NotDeduced<Parameter>::type parameter, const char* file = __FILE__,
                            int line = __LINE__)
{
    size_t size = 0;
    checkError(function(object, parameter, 0, nullptr, &size), file, line);
    std::vector<char> value(size + 1, '\0');
    checkError(function(object, parameter, size, value.data(), nullptr), file, line);
    return trimAndCollapse(std::string(value.data()), " ", whiteSpace);
}

} // namespace cvx::cl
