/*
 * Reads a vertex and a fragment shader, compiles them and links them into one program, whose name
 * stays in the object until release deletes it. A compile failure is logged and not thrown, while
 * a file that cannot be read ends build with an exception.
 */
#include "cvx/gl/Shaders.h"

#include "cvx/gl/Exception.h"
#include "cvx/media/DataFiles.h"
#include "engine/files/RunContext.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

#include <iterator>
#include <vector>

namespace cvx::gl
{

namespace
{
void compile(GLuint shader, const std::string& text)
{
    // The leading line break numbers the file's first line 2 in compiler messages.
    const char* sources[2] = {"\n", text.c_str()};
    // Null lengths mean that each string ends at its first zero byte.
    glShaderSource(shader, 2, sources, nullptr);
    CVX_GL_CHECK();
    glCompileShader(shader);
    CVX_GL_CHECK();
}

void logCompileFailure(GLuint shader, const char* pattern)
{
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The length counts the closing zero, so 1 means an empty log.
    if (status != GL_FALSE || length <= 1)
        return;
    std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    zu::log::dispatch(zu::log::ERROR, zu::Formatter(pattern).format(log.data()));
}
} // namespace

Shaders::~Shaders()
{
    release();
}

void Shaders::build(QXE::RunContext& run, const std::string& vertexFile, const std::string& fragmentFile)
{
    // Both files are read before build creates a shader object, so a missing one throws with
    // nothing to delete.
    const QXE::HeldBytes vertexText = readDataFile(run, run.readFolder(), vertexFile, "shader " + vertexFile);
    const QXE::HeldBytes fragmentText =
        readDataFile(run, run.readFolder(), fragmentFile, "shader " + fragmentFile);

    vertexShader = glCreateShader(GL_VERTEX_SHADER);
    CVX_GL_CHECK();
    fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
    CVX_GL_CHECK();
    compile(vertexShader, vertexText.bytes);
    compile(fragmentShader, fragmentText.bytes);
    logCompileFailure(vertexShader, "Error compiling vertex shader!\n%s");
    logCompileFailure(fragmentShader, "Error compiling fragment shader!\n%s");

    program = glCreateProgram();
    CVX_GL_CHECK();
    glAttachShader(program, vertexShader);
    CVX_GL_CHECK();
    glAttachShader(program, fragmentShader);
    CVX_GL_CHECK();
    glLinkProgram(program);
    CVX_GL_CHECK();
}

void Shaders::release()
{
    if (!glUseProgram)
        return; // no entry points were ever loaded
    // A program still in use would only be marked for deletion, so it is taken out of use first.
    glUseProgram(0);
    if (vertexShader && fragmentShader && program)
    {
        glDetachShader(program, vertexShader);
        glDetachShader(program, fragmentShader);
        glDeleteShader(vertexShader);
        glDeleteShader(fragmentShader);
        glDeleteProgram(program);
        // Zeroed so that a second call, such as the destructor's after an explicit release,
        // deletes nothing.
        vertexShader = fragmentShader = program = 0;
    }
}

} // namespace cvx::gl
