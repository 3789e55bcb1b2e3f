#pragma once

#include <cstdint>
#include <vector>

namespace x11
{

// Who holds the input focus of the X display of $DISPLAY.
enum class FocusHolder
{
    Own,     // one of the windows given, or a window inside one
    Nobody,  // no window, the root, or the window manager's own: the manager passes the focus on
    Other,   // a window of another program
    Unknown, // no X display
};

// Asked over a connection of its own, so a window of the caller's may be passed whatever its
// toolkit has processed yet. X errors (a window gone meanwhile) come back as replies, not exits.
FocusHolder inputFocusHolder(const std::vector<std::uint32_t>& ownWindows);

} // namespace x11
