#pragma once

// The window-system graphics context a test draws on. The host implements it;
// plug-ins call only makeCurrent and swapBuffers. The order of the virtual
// operations is shared between modules and must not change.
class GraphicsContext
{
public:
    virtual ~GraphicsContext() = default;

    virtual bool isValid() { return false; }
    virtual bool makeCurrent() = 0;
    virtual bool doneCurrent() = 0;
    virtual bool swapBuffers() = 0;
    virtual bool hasContext() = 0;
    // -1 when there is no context.
    virtual int majorVersion() = 0;
    virtual int minorVersion() = 0;
    // Profile 1 is the core profile, 2 the compatibility profile.
    virtual bool hasProfile(int profile) = 0;
};
