#pragma once

#include <cstdint>
#include <optional>

namespace x11
{

// The frame a window manager draws around a top-level window: its borders and title bar, in
// pixels on each side.
struct FrameExtents
{
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// The frame around the window of the display of $DISPLAY as its manager publishes it in the
// window's _NET_FRAME_EXTENTS, asked over a connection of its own; nothing before the manager has
// framed the window, under a manager that does not publish it, or without an X display.
std::optional<FrameExtents> frameExtents(std::uint32_t window);

// A rectangle of the screen, in pixels.
struct ScreenRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where the window lies on the screen as the X server has it, with the frame its manager
// publishes around it (none where it publishes none); nothing without an X display or for a window
// gone. A toolkit's own idea of the place may lag behind where the manager put the window.
std::optional<ScreenRect> framedGeometry(std::uint32_t window);

// True when the X event (an xcb event, as a native event filter of Qt's xcb platform receives it)
// tells that the frame extents of the window changed.
bool isFrameExtentsChange(const void* xcbEvent, std::uint32_t window);

} // namespace x11
