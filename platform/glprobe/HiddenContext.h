#pragma once

#include <memory>
#include <string>

namespace glprobe
{

// A throw-away desktop OpenGL context, current on the creating thread, for capability queries.
// The libraries are loaded at run time, so nothing that links this needs OpenGL to start.
class HiddenContext
{
public:
    enum class Backend
    {
        Egl,
        Glx,
    };

    // EGL without a display (Mesa's surfaceless platform, a small pbuffer), else GLX with a
    // hidden window on a display connection of its own. Null when neither works.
    static std::unique_ptr<HiddenContext> create(const std::string& displayName);
    ~HiddenContext();

    HiddenContext(const HiddenContext&) = delete;
    HiddenContext& operator=(const HiddenContext&) = delete;

    Backend backend() const;
    // glGetString; null when the context has no such string.
    const char* getString(unsigned int name) const;
    // glGetIntegerv into values (as many as the query gives).
    void getIntegers(unsigned int name, int* values) const;

    struct State;

private:
    explicit HiddenContext(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

} // namespace glprobe
