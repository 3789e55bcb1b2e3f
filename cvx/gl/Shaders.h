#pragma once

#include <GL/glew.h>
#include <string>

namespace QXE
{
class RunContext;
}

namespace cvx::gl
{

// A vertex and fragment shader pair linked into one program.
class Shaders
{
public:
    Shaders() = default;
    ~Shaders();
    Shaders(const Shaders&) = delete;
    Shaders& operator=(const Shaders&) = delete;

    // File names are relative to the run's read folder; each is read as every data file is.
    void build(QXE::RunContext& run, const std::string& vertexFile, const std::string& fragmentFile);
    void release();

    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    GLuint program = 0;
};

} // namespace cvx::gl
