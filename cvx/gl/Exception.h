#pragma once

#include <exception>
#include <string>

namespace cvx::gl
{

// An OpenGL error found by a check; logged when made.
class Exception : public std::exception
{
public:
    Exception(int code, const char* file, int line);

    const char* what() const noexcept override { return message.c_str(); }

    static const char* errorName(int code);

    int code;
    std::string name;
    std::string message;
};

// Reads one queued OpenGL error and throws it.
void checkError(const char* file, int line);

} // namespace cvx::gl

#define CVX_GL_CHECK() ::cvx::gl::checkError(__FILE__, __LINE__)
