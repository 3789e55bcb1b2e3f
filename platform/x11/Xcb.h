#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace x11
{

struct XcbDisconnect
{
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
// A connection of our own to the display of $DISPLAY; check it with xcb_connection_has_error.
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;
inline XcbConnection connectXcb()
{
    return XcbConnection(xcb_connect(nullptr, nullptr));
}

struct ReplyFree
{
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, ReplyFree>;

enum class AtomLookup
{
    Existing, // XCB_ATOM_NONE for a name the display does not know yet
    Made,     // the display makes the atom for a new name
};

// The display's atom for the name; XCB_ATOM_NONE when it cannot tell.
inline xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name,
                             AtomLookup lookup = AtomLookup::Existing)
{
    const std::uint8_t onlyIfExists = lookup == AtomLookup::Existing ? 1 : 0;
    const ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, onlyIfExists, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace x11
