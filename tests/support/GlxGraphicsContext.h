#pragma once

#include "testfw/GraphicsContext.h"

#include <memory>
#include <string>

// A GLX context on a hidden window of the X display: what the host's GL widget
// gives a test, for running plug-ins without the host.
class GlxGraphicsContext : public GraphicsContext
{
public:
    // Opens DISPLAY; check isValid (and error) afterwards.
    GlxGraphicsContext(int width, int height);
    ~GlxGraphicsContext() override;
    GlxGraphicsContext(const GlxGraphicsContext&) = delete;
    GlxGraphicsContext& operator=(const GlxGraphicsContext&) = delete;

    bool isValid() override;
    bool makeCurrent() override;
    bool doneCurrent() override;
    bool swapBuffers() override;
    bool hasContext() override;
    int majorVersion() override;
    int minorVersion() override;
    bool hasProfile(int profile) override;

    // Resizes the window at once, as a window manager may while a test draws; false on no window.
    bool resize(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& error() const { return error_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    int width_;
    int height_;
    int major_ = -1;
    int minor_ = -1;
    std::string error_;
};
