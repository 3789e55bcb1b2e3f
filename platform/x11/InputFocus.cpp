#include "platform/x11/InputFocus.h"

#include "platform/x11/Xcb.h"

#include <algorithm>
#include <optional>

namespace x11
{

namespace
{

// More clients than any desktop holds, in the property's 32-bit units.
constexpr std::uint32_t kMaxListedWindows = 65536;

// A property of the window that lists windows; none when the window does not have it.
std::optional<std::vector<xcb_window_t>> windowList(xcb_connection_t* connection, xcb_window_t window,
                                                    const char* name)
{
    const xcb_atom_t atom = internAtom(connection, name);
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    const ReplyPtr<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom, XCB_ATOM_WINDOW, 0, kMaxListedWindows),
        nullptr));
    if (!property || property->type != XCB_ATOM_WINDOW)
        return std::nullopt;
    const auto* first = static_cast<const xcb_window_t*>(xcb_get_property_value(property.get()));
    return std::vector<xcb_window_t>(first, first + xcb_get_property_value_length(property.get()) /
                                                        sizeof(xcb_window_t));
}

// The window and its ancestors up to the root's child that holds it (the frame a manager drew
// around it, or the window itself), that last. Empty for the root, or when a window on the way is
// gone.
std::vector<xcb_window_t> windowAndAncestors(xcb_connection_t* connection, xcb_window_t window,
                                             xcb_window_t& root)
{
    std::vector<xcb_window_t> windows;
    for (;;)
    {
        const ReplyPtr<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree || window == tree->root)
            return {};
        root = tree->root;
        windows.push_back(window);
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return windows;
        window = tree->parent;
    }
}

bool contains(const std::vector<xcb_window_t>& windows, xcb_window_t window)
{
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

bool anyOf(const std::vector<xcb_window_t>& windows, const std::vector<xcb_window_t>& among)
{
    return std::any_of(windows.begin(), windows.end(),
                       [&](xcb_window_t window) { return contains(among, window); });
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
    xcb_window_t root = XCB_WINDOW_NONE;
    const std::vector<xcb_window_t> focused = windowAndAncestors(connection.get(), focus->focus, root);
    // The root, or a window gone meanwhile: the focus is on its way elsewhere.
    if (focused.empty())
        return FocusHolder::Nobody;
    const std::vector<xcb_window_t> own(ownWindows.begin(), ownWindows.end());
    if (anyOf(focused, own))
        return FocusHolder::Own;
    const auto manager = windowList(connection.get(), root, "_NET_SUPPORTING_WM_CHECK");
    if (!manager || manager->empty())
        return FocusHolder::Other;
    if (contains(focused, manager->front()))
        return FocusHolder::Nobody;
    // Without the manager's list of its clients, every window but its own is a program's.
    const auto clients = windowList(connection.get(), root, "_NET_CLIENT_LIST");
    if (!clients || anyOf(focused, *clients))
        return FocusHolder::Other;
    // On the frame the manager drew around a client: that client's program has it.
    for (const xcb_window_t client : *clients)
    {
        const std::vector<xcb_window_t> holders = windowAndAncestors(connection.get(), client, root);
        if (!holders.empty() && holders.back() == focused.back())
            return contains(own, client) ? FocusHolder::Own : FocusHolder::Other;
    }
    // A window the manager made for itself (its menu, its panel, where it parks the focus): no
    // program asked for it, and the manager passes the focus on once done with it.
    return FocusHolder::Nobody;
}

} // namespace x11
