/*
 * Opens an Xlib display into an owning pointer, which skips the closer when null.
 */
#include "platform/x11/DisplayConnection.h"

namespace x11
{

void DisplayCloser::operator()(Display* display) const
{
    XCloseDisplay(display);
}

DisplayConnection openDisplay(const std::string& name)
{
    return DisplayConnection(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

} // namespace x11
