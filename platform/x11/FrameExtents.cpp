/*
 * Reads the frame a window manager publishes around a window and adds it to the window's own
 * geometry. Both queries open a connection just for the call and share one property reader, which
 * turns a missing or malformed property into nothing. The event test needs no connection of its
 * own beyond the first atom lookup, whose result is kept for the process.
 */
#include "platform/x11/FrameExtents.h"

#include "platform/x11/Xcb.h"

namespace x11
{

namespace
{

const char kFrameExtents[] = "_NET_FRAME_EXTENTS";

// The display's atom for the property, asked once, so that an event can be told by it; XCB_ATOM_NONE
// without an X display.
xcb_atom_t frameExtentsAtom()
{
    // Atoms belong to the server, so the value outlives the connection closed here. Made matters
    // because the result is kept: Existing could store XCB_ATOM_NONE for good if asked before
    // anyone had named the property.
    static const xcb_atom_t atom = []
    {
        const XcbConnection connection = connectXcb();
        return xcb_connection_has_error(connection.get())
                   ? xcb_atom_t(XCB_ATOM_NONE)
                   : internAtom(connection.get(), kFrameExtents, AtomLookup::Made);
    }();
    return atom;
}

// The extents as the window's property holds them, over the connection given.
std::optional<FrameExtents> readFrameExtents(xcb_connection_t* connection, xcb_window_t window)
{
    const xcb_atom_t atom = internAtom(connection, kFrameExtents);
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    // Left, right, top, bottom.
    const ReplyPtr<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    // Four 32-bit values make 16 bytes; with fewer, the reads of sides below would run past the
    // reply.
    if (!property || property->type != XCB_ATOM_CARDINAL || property->format != 32 ||
        xcb_get_property_value_length(property.get()) != 16)
        return std::nullopt;
    const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
    FrameExtents extents;
    extents.left = static_cast<int>(sides[0]);
    extents.right = static_cast<int>(sides[1]);
    extents.top = static_cast<int>(sides[2]);
    extents.bottom = static_cast<int>(sides[3]);
    return extents;
}

} // namespace

std::optional<FrameExtents> frameExtents(std::uint32_t window)
{
    const XcbConnection connection = connectXcb();
    if (xcb_connection_has_error(connection.get()))
        return std::nullopt;
    return readFrameExtents(connection.get(), window);
}

std::optional<ScreenRect> framedGeometry(std::uint32_t window)
{
    const XcbConnection connection = connectXcb();
    if (xcb_connection_has_error(connection.get()))
        return std::nullopt;
    xcb_connection_t* x = connection.get();
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr));
    if (!geometry)
        return std::nullopt;
    // The geometry's x and y are relative to the parent, which may be the manager's frame, so the
    // window's corner is translated to the root instead.
    const ReplyPtr<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        x, xcb_translate_coordinates(x, window, geometry->root, 0, 0), nullptr));
    if (!origin)
        return std::nullopt;
    const FrameExtents frame = readFrameExtents(x, window).value_or(FrameExtents());
    ScreenRect framed;
    // A 400x300 window at 105,130 with extents 5, 5, 30, 5 gives 410x335 at 100,100.
    framed.x = origin->dst_x - frame.left;
    framed.y = origin->dst_y - frame.top;
    framed.width = geometry->width + frame.left + frame.right;
    framed.height = geometry->height + frame.top + frame.bottom;
    return framed;
}

bool isFrameExtentsChange(const void* xcbEvent, std::uint32_t window)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    // The high bit marks an event another client sent.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* change = static_cast<const xcb_property_notify_event_t*>(xcbEvent);
    // The atom is compared last, so other windows' events never trigger its lookup.
    return change->window == window && change->atom != XCB_ATOM_NONE && change->atom == frameExtentsAtom();
}

} // namespace x11
