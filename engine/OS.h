#pragma once

namespace QXE
{

// The scene engine's window to the operating system. Only the path tracer creates one;
// everywhere else QXE::currentOS stays null and engine notes go nowhere.
class OS
{
public:
    virtual ~OS();

    // printf-style note from the engine.
    virtual void log(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// The engine-wide object, null while none exists.
extern OS* currentOS;

} // namespace QXE
