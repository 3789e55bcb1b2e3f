#pragma once

#include <X11/Xlib.h>
#include <memory>
#include <string>

namespace x11
{

struct DisplayCloser
{
    void operator()(Display* display) const;
};
// A connection of our own to an X display, so any thread may use it; closed when it goes.
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

// The named display, or that of $DISPLAY when the name is empty; null when it cannot be opened.
DisplayConnection openDisplay(const std::string& name);

} // namespace x11
