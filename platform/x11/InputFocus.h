#pragma once

#include <cstdint>
#include <vector>

namespace x11
{

// Who holds the input focus of the X display of $DISPLAY.
enum class FocusHolder
{
    Own,     // one of the windows given, a window inside one, or the frame the manager drew around one
    Nobody,  // no window, the root, or a window the manager made for itself (its menu, its panel):
             // the manager passes the focus on
    Other,   // a window another program asked for: a client the manager lists (_NET_CLIENT_LIST),
             // a window inside one or the frame around one; any window but ours without such a list
    Unknown, // no X display
};

// Asked over a connection of its own, so a window of the caller's may be passed whatever its
// toolkit has processed yet. X errors (a window gone meanwhile) come back as replies, not exits.
FocusHolder inputFocusHolder(const std::vector<std::uint32_t>& ownWindows);

} // namespace x11
