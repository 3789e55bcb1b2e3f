/*
 * Creates a small OpenGL context from libraries opened at run time and answers queries through it.
 * HiddenContext::create tries EglState first and GlxState second, and keeps the one that succeeds
 * behind the common State. Either one reports success only with getString and getIntegerv set,
 * which is why the public methods call them unchecked. The context is current on the thread that
 * called create, so queries and destruction belong on that thread. A setup that stops halfway
 * leaves its handles in the members, and the destructor releases whatever was made.
 */
#include "platform/glprobe/HiddenContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace glprobe
{

namespace
{

// The pixel format of the probe: 32-bit RGBA, 24 depth and 8 stencil bits.
constexpr int colourBits = 8;
constexpr int depthBits = 24;
constexpr int stencilBits = 8;
constexpr int surfaceSize = 100;

// A library that did not open and a name it does not have both give null, so callers can fetch
// several functions and test them together afterwards.
template <typename Function> Function symbol(void* library, const char* name)
{
    return library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

// Drivers do not all survive being unloaded and loaded again, so a library once loaded stays.
struct Library
{
    // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded later;
    // the code here reaches them through dlsym. A failed dlopen leaves handle null, which symbol
    // accepts.
    explicit Library(const char* name) : handle(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}

    void* handle;
};

} // namespace

// What both backends share. The destructor has to be virtual because HiddenContext deletes the
// backend through a pointer to State.
struct HiddenContext::State
{
    using GetString = const GLubyte* (*)(GLenum);
    using GetIntegerv = void (*)(GLenum, GLint*);

    virtual ~State() = default;
    virtual Backend backend() const = 0;

    GetString getString = nullptr;
    GetIntegerv getIntegerv = nullptr;
};

namespace
{

struct EglState : HiddenContext::State
{
    // Members are initialised in the order they are declared, so the libraries must stay above the
    // function pointers that are looked up in them.
    Library egl{"libEGL.so.1"};
    Library gl{"libOpenGL.so.0"};
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;

    // The functions the destructor calls are members, while those needed only for setup are locals
    // of create. decltype uses just the type of each function, so naming it here does not link
    // against EGL.
    decltype(&eglGetProcAddress) getProcAddress =
        symbol<decltype(&eglGetProcAddress)>(egl.handle, "eglGetProcAddress");
    decltype(&eglMakeCurrent) makeCurrent = symbol<decltype(&eglMakeCurrent)>(egl.handle, "eglMakeCurrent");
    decltype(&eglDestroySurface) destroySurface =
        symbol<decltype(&eglDestroySurface)>(egl.handle, "eglDestroySurface");
    decltype(&eglDestroyContext) destroyContext =
        symbol<decltype(&eglDestroyContext)>(egl.handle, "eglDestroyContext");
    decltype(&eglTerminate) terminate = symbol<decltype(&eglTerminate)>(egl.handle, "eglTerminate");
    decltype(&eglReleaseThread) releaseThread =
        symbol<decltype(&eglReleaseThread)>(egl.handle, "eglReleaseThread");

    HiddenContext::Backend backend() const override { return HiddenContext::Backend::Egl; }

    bool create()
    {
        // Tested before display is set. The destructor does nothing while display is
        // EGL_NO_DISPLAY, so it cannot reach a null function pointer.
        if (!getProcAddress || !makeCurrent || !destroySurface || !destroyContext || !terminate ||
            !releaseThread)
            return false;
        // An extension function, so it is asked for through eglGetProcAddress instead of being
        // expected among the library's exported symbols.
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(getProcAddress("eglGetPlatformDisplayEXT"));
        auto initialize = symbol<decltype(&eglInitialize)>(egl.handle, "eglInitialize");
        auto bindApi = symbol<decltype(&eglBindAPI)>(egl.handle, "eglBindAPI");
        auto chooseConfig = symbol<decltype(&eglChooseConfig)>(egl.handle, "eglChooseConfig");
        auto createPbuffer =
            symbol<decltype(&eglCreatePbufferSurface)>(egl.handle, "eglCreatePbufferSurface");
        auto createContext = symbol<decltype(&eglCreateContext)>(egl.handle, "eglCreateContext");
        if (!getPlatformDisplay || !initialize || !bindApi || !chooseConfig || !createPbuffer ||
            !createContext)
            return false;

        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (display == EGL_NO_DISPLAY || !initialize(display, &major, &minor))
            return false;
        // Must come before createContext: EGL creates contexts for the API bound to the thread,
        // and that is OpenGL ES unless told otherwise.
        if (!bindApi(EGL_OPENGL_API))
            return false;
        // Pairs of name and value, ended by EGL_NONE. The sizes are minimums, so the chosen config
        // may have more bits.
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,     colourBits,      EGL_GREEN_SIZE,      colourBits,
                                     EGL_BLUE_SIZE,    colourBits,      EGL_ALPHA_SIZE,      colourBits,
                                     EGL_DEPTH_SIZE,   depthBits,       EGL_STENCIL_SIZE,    stencilBits,
                                     EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // The call can succeed and still match nothing, hence the separate test of count.
        if (!chooseConfig(display, attributes, &config, 1, &count) || count < 1)
            return false;
        const EGLint size[] = {EGL_WIDTH, surfaceSize, EGL_HEIGHT, surfaceSize, EGL_NONE};
        surface = createPbuffer(display, config, size);
        context = createContext(display, config, EGL_NO_CONTEXT, nullptr);
        // Surface and context are tested together after both attempts. If just one was made, its
        // member is set and the destructor destroys it.
        if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT ||
            !makeCurrent(display, surface, surface, context))
            return false;
        getString = reinterpret_cast<GetString>(getProcAddress("glGetString"));
        getIntegerv = reinterpret_cast<GetIntegerv>(getProcAddress("glGetIntegerv"));
        // EGL before 1.5 need not return core functions from eglGetProcAddress. If either is
        // missing, both are taken from libOpenGL, so the pair comes from one source.
        if (!getString || !getIntegerv)
        {
            getString = symbol<GetString>(gl.handle, "glGetString");
            getIntegerv = symbol<GetIntegerv>(gl.handle, "glGetIntegerv");
        }
        return getString && getIntegerv;
    }

    ~EglState() override
    {
        if (display == EGL_NO_DISPLAY)
            return;
        // The context is released first, because EGL puts off destroying a context or surface for
        // as long as it is current. The display is terminated after the objects that belong to it,
        // and the thread's own EGL state goes last.
        makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT)
            destroyContext(display, context);
        if (surface != EGL_NO_SURFACE)
            destroySurface(display, surface);
        terminate(display);
        releaseThread();
    }
};

struct GlxState : HiddenContext::State
{
    Library gl{"libGL.so.1"};
    Display* display = nullptr;
    Window window = 0;
    Colormap colormap = 0;
    GLXContext context = nullptr;

    decltype(&glXMakeCurrent) makeCurrent = symbol<decltype(&glXMakeCurrent)>(gl.handle, "glXMakeCurrent");
    decltype(&glXDestroyContext) destroyContext =
        symbol<decltype(&glXDestroyContext)>(gl.handle, "glXDestroyContext");

    HiddenContext::Backend backend() const override { return HiddenContext::Backend::Glx; }

    bool create(const std::string& displayName)
    {
        auto chooseVisual = symbol<decltype(&glXChooseVisual)>(gl.handle, "glXChooseVisual");
        auto createContext = symbol<decltype(&glXCreateContext)>(gl.handle, "glXCreateContext");
        getString = symbol<GetString>(gl.handle, "glGetString");
        getIntegerv = symbol<GetIntegerv>(gl.handle, "glGetIntegerv");
        // The empty name is refused here because XOpenDisplay would take it to mean $DISPLAY. As
        // with EGL, the function pointers are tested before display is set, so the destructor can
        // use them whenever there is a display.
        if (!chooseVisual || !createContext || !makeCurrent || !destroyContext || !getString ||
            !getIntegerv || displayName.empty())
            return false;
        display = XOpenDisplay(displayName.c_str());
        if (!display)
            return false;
        // GLX_RGBA and GLX_DOUBLEBUFFER are flags and stand alone; the other names are each
        // followed by a value, and None ends the list.
        int attributes[] = {
            GLX_RGBA,       GLX_DOUBLEBUFFER, GLX_RED_SIZE,     colourBits,     GLX_GREEN_SIZE,
            colourBits,     GLX_BLUE_SIZE,    colourBits,       GLX_ALPHA_SIZE, colourBits,
            GLX_DEPTH_SIZE, depthBits,        GLX_STENCIL_SIZE, stencilBits,    None};
        XVisualInfo* visual = chooseVisual(display, DefaultScreen(display), attributes);
        if (!visual)
            return false;
        const Window root = RootWindow(display, visual->screen);
        XSetWindowAttributes windowAttributes{};
        // The chosen visual may differ from the root window's. A window cannot inherit a colormap
        // of another visual, so without one of its own XCreateWindow could fail with BadMatch.
        colormap = XCreateColormap(display, root, visual->visual, AllocNone);
        windowAttributes.colormap = colormap;
        // Never mapped: the window only carries the context.
        window = XCreateWindow(display, root, 0, 0, surfaceSize, surfaceSize, 0, visual->depth, InputOutput,
                               visual->visual, CWColormap, &windowAttributes);
        // The null pointer means no sharing with another context, and True asks for direct
        // rendering.
        context = createContext(display, visual, nullptr, True);
        XFree(visual);
        return window && context && makeCurrent(display, window, context);
    }

    ~GlxState() override
    {
        if (!display)
            return;
        // The connection closes last, since all the other releases are requests sent over it. The
        // context is made not current before it and its window are destroyed.
        if (context)
        {
            makeCurrent(display, None, nullptr);
            destroyContext(display, context);
        }
        if (window)
            XDestroyWindow(display, window);
        if (colormap)
            XFreeColormap(display, colormap);
        XCloseDisplay(display);
    }
};

} // namespace

std::unique_ptr<HiddenContext> HiddenContext::create(const std::string& displayName)
{
    auto egl = std::make_unique<EglState>();
    // The constructor is private, so make_unique cannot be used for HiddenContext.
    if (egl->create())
        return std::unique_ptr<HiddenContext>(new HiddenContext(std::move(egl)));
    // Clears away what a failed EGL attempt left behind before GLX starts.
    egl.reset();
    auto glx = std::make_unique<GlxState>();
    if (glx->create(displayName))
        return std::unique_ptr<HiddenContext>(new HiddenContext(std::move(glx)));
    return nullptr;
}

HiddenContext::HiddenContext(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// Defined here because deleting m_state needs the full State, which the header only declares.
HiddenContext::~HiddenContext() = default;

HiddenContext::Backend HiddenContext::backend() const
{
    return m_state->backend();
}

const char* HiddenContext::getString(unsigned int name) const
{
    // The string belongs to OpenGL, so the caller must not free it.
    return reinterpret_cast<const char*>(m_state->getString(name));
}

void HiddenContext::getIntegers(unsigned int name, int* values) const
{
    m_state->getIntegerv(name, values);
}

} // namespace glprobe
