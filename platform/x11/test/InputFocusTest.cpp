#include "platform/x11/InputFocus.h"

#include "platform/x11/Xcb.h"
#include "platform/x11/testing/HeldWindowManager.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace x11
{

void PrintTo(FocusHolder holder, std::ostream* out)
{
    const char* const names[] = {"Own", "Nobody", "Other", "Unknown"};
    *out << names[static_cast<int>(holder)];
}

} // namespace x11

namespace
{

using x11::FocusHolder;

// How long the window manager may take to manage a window on a loaded machine: a watchdog.
constexpr auto kWatchdog = std::chrono::minutes(2);

bool waitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + kWatchdog;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A client of the display: the program under test, or another program.
struct Client
{
    Client()
    {
        int screenNumber = 0;
        connection = x11::XcbConnection(xcb_connect(nullptr, &screenNumber));
        if (xcb_connection_has_error(connection.get()))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem > 0)
            screen = screens.data;
    }

    // A window shown at the place given, inside the parent (the root: a top-level window the manager
    // manages, unless it bypasses the manager as menus do).
    xcb_window_t show(xcb_window_t parent, int x, int y, bool bypassManager = false)
    {
        const xcb_window_t window = xcb_generate_id(connection.get());
        const std::uint32_t overrideRedirect = bypassManager ? 1 : 0;
        xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, window, parent,
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 120, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                          &overrideRedirect);
        xcb_map_window(connection.get(), window);
        xcb_flush(connection.get());
        return window;
    }

    bool viewable(xcb_window_t window) const
    {
        const x11::ReplyPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection.get(), xcb_get_window_attributes(connection.get(), window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // The window among the clients the manager lists.
    bool managed(xcb_window_t window) const
    {
        const xcb_atom_t atom = x11::internAtom(connection.get(), "_NET_CLIENT_LIST");
        const x11::ReplyPtr<xcb_get_property_reply_t> list(xcb_get_property_reply(
            connection.get(),
            xcb_get_property(connection.get(), 0, screen->root, atom, XCB_ATOM_WINDOW, 0, 1024), nullptr));
        if (!list || list->type != XCB_ATOM_WINDOW)
            return false;
        const auto* first = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        const int count = xcb_get_property_value_length(list.get()) / 4;
        return std::find(first, first + count, window) != first + count;
    }

    // The root's child that holds the window: the frame the manager drew around it, or itself.
    xcb_window_t topLevel(xcb_window_t window) const
    {
        for (;;)
        {
            const x11::ReplyPtr<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection.get(), xcb_query_tree(connection.get(), window), nullptr));
            if (!tree)
                return XCB_WINDOW_NONE;
            if (tree->parent == tree->root)
                return window;
            window = tree->parent;
        }
    }

    bool focus(xcb_window_t window) const
    {
        xcb_set_input_focus(connection.get(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        return focused() == window;
    }

    xcb_window_t focused() const
    {
        const x11::ReplyPtr<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
        return focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
    }

    x11::XcbConnection connection;
    const xcb_screen_t* screen = nullptr;
};

// Where the focus goes as the window manager and the programs give it: the program's window, a
// window inside it or the manager's frame around it is the program's own; another program's
// window (a client the manager lists), inside it or its frame is another program's; a window no
// program asked the manager for, as the manager's menus and panels, is nobody's.
TEST(InputFocus, TellsTheProgramsOwnWindowsAnotherProgramsAndTheWindowManagers)
{
    const std::string unheld = x11::testing::HeldWindowManager::cannotHold();
    if (!unheld.empty())
        GTEST_SKIP() << unheld;
    Client program;
    Client other;
    ASSERT_TRUE(program.screen && other.screen) << "no X display";

    const xcb_window_t own = program.show(program.screen->root, 10, 10);
    const xcb_window_t ownInside = program.show(own, 10, 10);
    const xcb_window_t others = other.show(other.screen->root, 300, 10);
    const xcb_window_t othersInside = other.show(others, 10, 10);
    const xcb_window_t menu = other.show(other.screen->root, 600, 10, true);
    ASSERT_TRUE(waitUntil(
        [&]
        {
            return program.managed(own) && program.managed(others) && program.viewable(ownInside) &&
                   program.viewable(othersInside) && program.viewable(menu);
        }))
        << "the manager never showed the windows";
    const xcb_window_t ownFrame = program.topLevel(own);
    const xcb_window_t othersFrame = program.topLevel(others);
    ASSERT_NE(ownFrame, own) << "the manager drew no frame";
    ASSERT_NE(othersFrame, others) << "the manager drew no frame";

    const struct
    {
        const char* name;
        xcb_window_t window;
        FocusHolder holder;
    } cases[] = {
        {"the program's window", own, FocusHolder::Own},
        {"a window inside the program's", ownInside, FocusHolder::Own},
        {"the frame around the program's window", ownFrame, FocusHolder::Own},
        {"another program's window", others, FocusHolder::Other},
        {"a window inside another program's", othersInside, FocusHolder::Other},
        {"the frame around another program's window", othersFrame, FocusHolder::Other},
        {"a window no program asked the manager for, as its menus", menu, FocusHolder::Nobody},
    };
    // The manager reacts to the focus put on its frames: held still, it leaves it where the case puts it.
    const x11::testing::HeldWindowManager manager;
    ASSERT_TRUE(manager.held());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(program.focus(c.window));
        EXPECT_EQ(x11::inputFocusHolder({own}), c.holder);
        EXPECT_EQ(program.focused(), c.window) << "the focus moved on meanwhile";
    }
}

} // namespace
