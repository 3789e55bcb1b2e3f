/*
 * Builds an OpenGL context over GLX on a window that is never shown. The constructor acquires
 * display, visual, colormap, window and context in that order and stops at the first failure with
 * the reason in error_. The other methods test the handles kept in State, so a half-built object
 * answers false instead of calling GLX. Construction leaves the context current on no thread: a
 * caller pairs makeCurrent and doneCurrent on the thread that draws.
 */
#include "tests/support/GlxGraphicsContext.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <cstdio>

// A null or zero handle means that step was never reached; the destructor relies on this to free
// only what exists.
struct GlxGraphicsContext::State
{
    Display* display = nullptr;
    Window window = 0;
    Colormap colormap = 0;
    GLXContext context = nullptr;
};

GlxGraphicsContext::GlxGraphicsContext(int width, int height)
    : state_(std::make_unique<State>()), width_(width), height_(height)
{
    // The test makes the context current on its own thread.
    XInitThreads();
    State& s = *state_;
    s.display = XOpenDisplay(nullptr);
    if (!s.display)
    {
        error_ = "cannot open the X display (is DISPLAY set?)";
        return;
    }
    // GLX_RGBA and GLX_DOUBLEBUFFER are flags without a value, the sizes are name and value pairs
    // giving minimum bits, and None ends the list.
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8,   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE,
                        8,        GLX_DEPTH_SIZE,   24,           None};
    XVisualInfo* visual = glXChooseVisual(s.display, DefaultScreen(s.display), attributes);
    if (!visual)
    {
        error_ = "no double-buffered RGB visual";
        return;
    }
    const Window root = RootWindow(s.display, visual->screen);
    // The window may use another visual than the root's. X then refuses it unless it brings a
    // colormap of that visual and a border pixel of its own.
    s.colormap = XCreateColormap(s.display, root, visual->visual, AllocNone);
    XSetWindowAttributes swa{};
    swa.colormap = s.colormap;
    swa.border_pixel = 0;
    // Its size is the test's own, not the window manager's to grant.
    swa.override_redirect = True;
    // Never mapped: a hidden window still carries a drawable for the context.
    s.window = XCreateWindow(s.display, root, 0, 0, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 0, visual->depth, InputOutput, visual->visual,
                             CWColormap | CWBorderPixel | CWOverrideRedirect, &swa);
    s.context = glXCreateContext(s.display, visual, nullptr, True);
    // Window and context are made by now, so the visual goes before the check below and the
    // failure path frees it too.
    XFree(visual);
    if (!s.context)
    {
        error_ = "glXCreateContext failed";
        return;
    }
    // glGetString answers only with a current context, hence the short binding. A version text
    // starting "4.6" gives 4 and 6; when only one number can be read, both go back to -1.
    if (glXMakeCurrent(s.display, s.window, s.context))
    {
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        if (version && std::sscanf(version, "%d.%d", &major_, &minor_) != 2)
            major_ = minor_ = -1;
        // A context can be current on one thread at a time, so it is let go here for the thread
        // that will draw.
        glXMakeCurrent(s.display, None, nullptr);
    }
}

GlxGraphicsContext::~GlxGraphicsContext()
{
    State& s = *state_;
    if (!s.display)
        return;
    if (s.context)
    {
        // GLX puts off destroying a context that is still current, so it is unbound from this
        // thread first. The display closes last because the calls before it need the connection.
        glXMakeCurrent(s.display, None, nullptr);
        glXDestroyContext(s.display, s.context);
    }
    if (s.window)
        XDestroyWindow(s.display, s.window);
    if (s.colormap)
        XFreeColormap(s.display, s.colormap);
    XCloseDisplay(s.display);
}

bool GlxGraphicsContext::isValid()
{
    return state_->context != nullptr;
}

bool GlxGraphicsContext::makeCurrent()
{
    return isValid() && glXMakeCurrent(state_->display, state_->window, state_->context);
}

bool GlxGraphicsContext::doneCurrent()
{
    return isValid() && glXMakeCurrent(state_->display, None, nullptr);
}

bool GlxGraphicsContext::swapBuffers()
{
    if (!isValid())
        return false;
    glXSwapBuffers(state_->display, state_->window);
    return true;
}

bool GlxGraphicsContext::resize(int width, int height)
{
    if (!state_->window)
        return false;
    XResizeWindow(state_->display, state_->window, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    // XResizeWindow only queues a request. XSync waits until the server has handled it, and False
    // keeps the pending events in the queue.
    XSync(state_->display, False);
    width_ = width;
    height_ = height;
    return true;
}

bool GlxGraphicsContext::hasContext()
{
    return isValid();
}
int GlxGraphicsContext::majorVersion()
{
    return major_;
}
int GlxGraphicsContext::minorVersion()
{
    return minor_;
}
bool GlxGraphicsContext::hasProfile(int)
{
    return false;
}
