#include "platform/x11/InputFocus.h"

#include "platform/x11/Xcb.h"

#include <algorithm>

namespace x11
{

namespace
{

// The window the manager names as its own in the root's _NET_SUPPORTING_WM_CHECK; none without
// a manager.
xcb_window_t managerWindow(xcb_connection_t* connection, xcb_window_t root)
{
    const xcb_atom_t atom = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    if (atom == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    const ReplyPtr<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!property || property->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(property.get()) != 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(property.get()));
}

} // namespace

FocusHolder inputFocusHolder(const std::vector<std::uint32_t>& ownWindows)
{
    const XcbConnection connection = connectXcb();
    if (xcb_connection_has_error(connection.get()))
        return FocusHolder::Unknown;
    const ReplyPtr<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
    if (!focus)
        return FocusHolder::Unknown;
    // PointerRoot: the focus follows the pointer, which no window of ours asked for.
    if (focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return FocusHolder::Nobody;
    const auto own = [&](xcb_window_t window)
    { return std::find(ownWindows.begin(), ownWindows.end(), window) != ownWindows.end(); };
    xcb_window_t manager = XCB_WINDOW_NONE;
    bool managerRead = false;
    for (xcb_window_t window = focus->focus;;)
    {
        if (own(window))
            return FocusHolder::Own;
        const ReplyPtr<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection.get(), xcb_query_tree(connection.get(), window), nullptr));
        // Gone meanwhile: the focus is on its way elsewhere.
        if (!tree)
            return FocusHolder::Nobody;
        if (window == tree->root)
            return FocusHolder::Nobody;
        if (!managerRead)
        {
            manager = managerWindow(connection.get(), tree->root);
            managerRead = true;
        }
        if (window == manager)
            return FocusHolder::Nobody;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return FocusHolder::Other;
        window = tree->parent;
    }
}

} // namespace x11
