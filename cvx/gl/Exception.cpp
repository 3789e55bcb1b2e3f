/*
 * Turns a pending OpenGL error into an exception that logs its message as it is made, so a caught
 * error still leaves a log line.
 */
#include "cvx/gl/Exception.h"

#include "zu/Formatter.h"
#include "zu/Log.h"

#include <GL/glew.h>

namespace cvx::gl
{

const char* Exception::errorName(int code)
{
    switch (code)
    {
    case 0x0500:
        return "GL_INVALID_ENUM";
    case 0x0501:
        return "GL_INVALID_VALUE";
    case 0x0502:
        return "GL_INVALID_OPERATION";
    case 0x0505:
        return "GL_OUT_OF_MEMORY";
    default:
        return "GL_UNKNOWN_ERROR";
    }
}

// The message is formatted from the name, so name must stay declared before message in the class.
Exception::Exception(int code, const char* file, int line)
    : code(code), name(errorName(code)), message(zu::Formatter("OpenGL error %s [%s]\nfile: %s, line: %s")
                                                     .format(name, code, file ? file : "", line))
{
    zu::log::dispatch(zu::log::sinks(), zu::log::ERROR, message.c_str());
}

void checkError(const char* file, int line)
{
    // Reading the error also clears it; a current context is needed.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        throw Exception(static_cast<int>(error), file, line);
}

} // namespace cvx::gl
