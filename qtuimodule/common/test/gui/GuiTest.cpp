/*
 * Supplies GUI tests with waiting, screenshots, layout checks, and keyboard, mouse and focus
 * control at the level of the X server. The X helpers mostly open a short-lived connection of
 * their own, apart from Qt's, and answer with an empty, false or zero value when the display is
 * not usable. Input sent this way comes back to the program through the server, so a caller has to
 * let Qt process events before it looks for the effect. The layout checks first deliver pending
 * layout requests, scroll a part into view and then compare its rectangles with what it needs. The
 * rest prepares files, environment, locks and time limits for a run.
 */
#include "qtuimodule/common/test/gui/GuiTest.h"

#include "qtuimodule/common/services/ResourceHandler.h"
#include "testfw/Descriptor.h"
#include "zu/testing/FifoWatchdog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace guitest
{

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // Qt events are processed between the checks, so the condition may depend on timers, signals
    // and repaints.
    return QTest::qWaitFor(condition, timeoutMs);
}

// Returns at once and acts later. Call it before the code that opens the box: a box run with
// exec() blocks its caller, but its inner event loop still fires this timer.
void withModalBox(const std::function<void(QWidget*)>& action, int timeoutMs)
{
    auto* poll = new QTimer;
    auto* elapsed = new QElapsedTimer;
    elapsed->start();
    poll->setInterval(20);
    // The function has returned by the time this runs, so the lambda holds copies and not
    // references.
    QObject::connect(poll, &QTimer::timeout,
                     [poll, elapsed, action, timeoutMs]
                     {
                         QWidget* modal = QApplication::activeModalWidget();
                         if (!modal && elapsed->elapsed() <= timeoutMs)
                             return;
                         // Everything is put away before the action, which may run an event loop
                         // of its own; a timer still active there would fire again and use the
                         // freed clock. The timer is in the middle of its own signal, hence
                         // deleteLater.
                         poll->stop();
                         poll->deleteLater();
                         delete elapsed;
                         if (modal)
                             action(modal);
                     });
    poll->start();
}

void answerModalBox(const QString& buttonName, int timeoutMs)
{
    withModalBox(
        [buttonName](QWidget* modal)
        {
            // A box without such a button stays open, and since the poll has ended nothing tries
            // again.
            if (auto* button = modal->findChild<QAbstractButton*>(buttonName))
                button->click();
        },
        timeoutMs);
}

QString screenshotFolder()
{
    QString folder = QStringLiteral(CORVANE_BINARY_DIR "/screenshots");
    // Runs under another manager than the default keep their pictures beside the default's.
    const QString manager = QString::fromLocal8Bit(qgetenv("CORVANE_WINDOW_MANAGER"));
    if (!manager.isEmpty() && manager != QLatin1String("openbox"))
        folder += QLatin1Char('/') + manager;
    // Saving an image does not create folders, so the path is made here; a folder that already
    // exists is no error.
    QDir().mkpath(folder);
    return folder;
}

namespace
{

QImage saved(const QImage& image, const QString& name)
{
    // A null image writes no file, and the result of the save is not passed on. The caller gets
    // its image back either way and can judge the pixels.
    image.save(screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

// The pixels of the widget's own X window. A test draws into its GL widget from the runner's
// thread, so the GUI thread can neither render the widget nor make its context current; the X
// server holds what was last presented. Empty off the xcb platform or on any X error.
QImage ownWindowPixels(QWidget* widget)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QImage();
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    QImage image;
    if (!xcb_connection_has_error(connection))
    {
        // The server counts in device pixels: a widget of 300x200 at a ratio of 2 needs a request
        // for 600x400.
        const QSize size = widget->size() * widget->devicePixelRatioF();
        // With no place given for the error, any failure shows up as a null reply.
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_drawable_t>(widget->winId()),
                          0, 0, static_cast<uint16_t>(size.width()), static_cast<uint16_t>(size.height()),
                          ~0u),
            nullptr);
        // Depth 24 comes as 32-bit pixels, the byte order of RGB32 on this machine.
        if (reply && reply->depth == 24 &&
            xcb_get_image_data_length(reply) == size.width() * size.height() * 4)
        {
            // The inner QImage merely refers to the reply's memory, which is freed below; copy()
            // gives the result pixels of its own.
            image =
                QImage(xcb_get_image_data(reply), size.width(), size.height(), QImage::Format_RGB32).copy();
            // With the ratio set, the painter in grabWindow draws the picture at the widget's
            // logical size.
            image.setDevicePixelRatio(widget->devicePixelRatioF());
        }
        free(reply);
    }
    // Needed for a failed connection too: xcb_connect returns an object even then, and it has to
    // be released.
    xcb_disconnect(connection);
    return image;
}

} // namespace

QImage grabWindow(QWidget* window, const QString& name)
{
    // Layout requests still queued would leave the rows where they were before the last change.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    for (QWidget* child : window->findChildren<QWidget*>())
    {
        // Asking by class name also covers classes derived from QGLWidget and needs none of its
        // headers.
        if (!child->inherits("QGLWidget") || !child->isVisible())
            continue;
        // Where no pixels can be had, the area stays as grab() left it.
        const QImage drawn = ownWindowPixels(child);
        if (!drawn.isNull())
            painter.drawImage(child->mapTo(window, QPoint(0, 0)), drawn);
    }
    // The painter has to let go of the image before it is saved and returned.
    painter.end();
    return saved(image, name);
}

QImage grabScreen(const QString& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return saved(QImage(), name);
    // A case runs on screens of several sizes.
    const QSize size = screen->geometry().size();
    // Takes the whole screen with whatever else shows on it. A name "menu" on a 1920x1080 screen
    // becomes menu_1920x1080.png, so runs on other sizes do not overwrite it.
    return saved(screen->grabWindow(0).toImage(),
                 QStringLiteral("%1_%2x%3").arg(name).arg(size.width()).arg(size.height()));
}

namespace
{

// A connection of the case's own to the display and its screen's root window.
struct XDisplay
{
    // A failure leaves root at none instead of throwing, so users of the struct must ask usable()
    // before they send anything.
    XDisplay()
    {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // The setup lists the screens in order, and the number comes from the display name: for
        // ":0.1" it is 1, so the iterator moves one step.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem > 0)
            root = screens.data->root;
    }
    ~XDisplay() { xcb_disconnect(connection); }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // The root is set last, so this one test covers both a failed connection and a missing screen.
    bool usable() const { return root != XCB_WINDOW_NONE; }

    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
};

// The root window's child that holds the window: the window manager's frame around it, or the
// window itself where nothing frames it.
xcb_window_t topLevelOf(const XDisplay& x, xcb_window_t window)
{
    // Climbs one parent per query. For a window in a frame under the root, the first answer names
    // the frame and the second the root, so the frame is returned. A window destroyed on the way
    // gives no tree and ends the climb with none.
    for (;;)
    {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(x.connection, xcb_query_tree(x.connection, window), nullptr);
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        free(tree);
        // A parent of none belongs to the root itself, which is then returned as it stands.
        if (parent == x.root || parent == XCB_WINDOW_NONE)
            return window;
        window = parent;
    }
}

// Where a child of the root window shows on the screen; empty when it does not show, as a window
// that only takes input (a manager's edge that reveals a hidden panel) never does.
QRect shownArea(const XDisplay& x, xcb_window_t window)
{
    // Viewable is stricter than mapped: the ancestors have to be mapped as well.
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        x.connection, xcb_get_window_attributes(x.connection, window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                          attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY;
    free(attributes);
    if (!viewable)
        return QRect();
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(x.connection, xcb_get_geometry(x.connection, window), nullptr);
    QRect area;
    // X gives the position of the border's outer corner but a size without the border: 200 wide
    // with a border of 2 covers 204.
    if (geometry)
        area = QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                     geometry->height + 2 * geometry->border_width);
    free(geometry);
    return area;
}

// The key code that gives the keysym with no modifier; 0 when the keyboard has none.
xcb_keycode_t keyCodeOf(const XDisplay& x, std::uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(x.connection);
    // Both ends count: codes 8 to 255 make 248, which still fits the request's 8-bit count.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        x.connection, xcb_get_keyboard_mapping(x.connection, setup->min_keycode, static_cast<uint8_t>(count)),
        nullptr);
    xcb_keycode_t found = 0;
    if (mapping && mapping->keysyms_per_keycode > 0)
    {
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        // The table holds a fixed number of keysyms per key code, the unmodified one first. With 7
        // per code, index 16 starts at entry 112, and a lowest code of 8 makes it key code 24.
        for (int code = 0; code < count && found == 0; ++code)
            if (keysyms[code * mapping->keysyms_per_keycode] == keysym)
                found = static_cast<xcb_keycode_t>(setup->min_keycode + code);
    }
    free(mapping);
    return found;
}

} // namespace

// Includes the title bar and borders when a window manager frames the window, and is empty while
// the window does not show. windowOnScreen gives the inside without them.
QRect frameOnScreen(const QWidget* widget)
{
    const XDisplay x;
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x.usable())
        return QRect();
    return shownArea(x, topLevelOf(x, static_cast<xcb_window_t>(widget->window()->winId())));
}

QRect windowOnScreen(const QWidget* widget)
{
    const XDisplay x;
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x.usable())
        return QRect();
    // The window's own id and not its top-level's, as the frame must stay out of this rectangle.
    const auto window = static_cast<xcb_window_t>(widget->window()->winId());
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(x.connection, xcb_get_geometry(x.connection, window), nullptr);
    // The geometry's position is relative to the parent, which may be the frame, so the window's
    // corner is translated into root coordinates.
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        x.connection, xcb_translate_coordinates(x.connection, window, x.root, 0, 0), nullptr);
    QRect area;
    if (geometry && origin)
        area = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    free(geometry);
    free(origin);
    return area;
}

namespace
{

// The id lets a caller match the window that holds the focus; the rectangle serves the failure
// message.
struct WindowOver
{
    xcb_window_t id;
    QRect shown;
};

// The root's children shown above the widget's top-level window and overlapping it, bottom to
// top; failure says why the list could not be made.
std::vector<WindowOver> listWindowsOver(const XDisplay& x, const QWidget* widget, std::string& failure)
{
    std::vector<WindowOver> over;
    const QWidget* window = widget->window();
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size() * window->devicePixelRatioF());
    // Stacking is known for the root's children, and a framed window is not one of them, so the
    // search below looks for its frame.
    const xcb_window_t top = topLevelOf(x, static_cast<xcb_window_t>(window->winId()));
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(x.connection, xcb_query_tree(x.connection, x.root), nullptr);
    if (!tree)
    {
        failure = "no window tree";
        return over;
    }
    // The root's children, bottom to top.
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    int at = 0;
    while (at < count && children[at] != top)
        ++at;
    // The loop below then starts past the end and adds nothing, so a failure comes with an empty
    // list.
    if (at == count)
        failure = "the window is not on the display";
    // For children [panel, frame, menu, tip] with the frame at 1, the menu and the tip are looked
    // at; the panel lies below.
    for (int i = at + 1; i < count; ++i)
    {
        const QRect shown = shownArea(x, children[i]);
        if (shown.intersects(area))
            over.push_back({children[i], shown});
    }
    free(tree);
    return over;
}

} // namespace

// An empty list means nothing covers the window. On X a display or window tree that cannot be read
// adds an entry, so that trouble is not taken for a free window; on another platform the list is
// empty.
std::vector<std::string> windowsOver(const QWidget* widget)
{
    std::vector<std::string> over;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return over;
    const XDisplay x;
    if (!x.usable())
        return {"no X display"};
    std::string failure;
    const std::vector<WindowOver> windows = listWindowsOver(x, widget, failure);
    if (!failure.empty())
        over.push_back(failure);
    for (const WindowOver& window : windows)
        over.push_back(describe(window.shown));
    return over;
}

// 0 stands for no focus, for a focus that follows the pointer, and for a display that cannot be
// reached.
std::uint32_t focusedWindow()
{
    const XDisplay x;
    if (!x.usable())
        return 0;
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr);
    const xcb_window_t focused = focus ? focus->focus : xcb_window_t{XCB_WINDOW_NONE};
    free(focus);
    // PointerRoot is a special value in the place of a window id and must not be passed on as one.
    return focused == XCB_INPUT_FOCUS_POINTER_ROOT ? 0 : focused;
}

bool focusIsInAWindowOver(const QWidget* widget)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    const XDisplay x;
    if (!x.usable())
        return false;
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr);
    const xcb_window_t focused = focus ? focus->focus : xcb_window_t{XCB_WINDOW_NONE};
    free(focus);
    // None and PointerRoot name no window.
    if (focused == XCB_WINDOW_NONE || focused == XCB_INPUT_FOCUS_POINTER_ROOT)
        return false;
    // The focus may be in a window deep inside another, while the list holds children of the root,
    // so both are brought to that level before they are compared.
    const xcb_window_t top = topLevelOf(x, focused);
    std::string failure;
    const std::vector<WindowOver> windows = listWindowsOver(x, widget, failure);
    // If the list could not be made the answer is false, the same as when no covering window has
    // the focus.
    return failure.empty() && std::any_of(windows.begin(), windows.end(),
                                          [&](const WindowOver& window) { return window.id == top; });
}

namespace
{

// The key code of the key on the display's keyboard; 0 for a key not listed or not on it.
xcb_keycode_t keyCodeOf(const XDisplay& x, Qt::Key key)
{
    // The X keysyms of the keys the cases press: those the pages act on, and the modifiers of the
    // window manager's own keys.
    const std::map<Qt::Key, std::uint32_t> keysyms = {{Qt::Key_Escape, 0xff1b},
                                                      {Qt::Key_Space, 0x0020},
                                                      {Qt::Key_Return, 0xff0d},
                                                      {Qt::Key_Alt, 0xffe9},
                                                      {Qt::Key_Control, 0xffe3}};
    // 0 can serve as "not found" because X key codes start at 8.
    const auto keysym = keysyms.find(key);
    return keysym == keysyms.end() ? 0 : keyCodeOf(x, keysym->second);
}

// The test extension's FakeInput request (X Test Extension protocol, version 2.2).
struct FakeInputRequest
{
    // The opcodes and the length stay zero in fakeInput; xcb_send_request fills them in.
    std::uint8_t majorOpcode;
    std::uint8_t minorOpcode;
    std::uint16_t length;
    std::uint8_t type;
    std::uint8_t detail;
    std::uint8_t pad0[2];
    std::uint32_t time;
    xcb_window_t root;
    std::uint8_t pad1[8];
    std::int16_t rootX;
    std::int16_t rootY;
    std::uint8_t pad2[7];
    std::uint8_t deviceId;
};
// Guards against padding added between the members: 4 + 1 + 1 + 2 + 4 + 4 + 8 + 2 + 2 + 7 + 1 =
// 36.
static_assert(sizeof(FakeInputRequest) == 36, "the request's size on the wire");
constexpr std::uint8_t kFakeInputOpcode = 2;
// Not const, since xcb writes an index into it when the extension is first looked up.
xcb_extension_t testExtension = {"XTEST", 0};

// Sends the server one event as its input devices make it; the event is not yet processed. A motion
// goes to the point given on the root window.
bool fakeInput(const XDisplay& x, std::uint8_t type, std::uint8_t detail, const QPoint& to = QPoint())
{
    // The answer is cached in the connection and belongs to it, so it is not freed here.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x.connection, &testExtension);
    if (!extension || !extension->present)
        return false;
    // Zeroed, so the padding and the device id go out as 0.
    FakeInputRequest request = {};
    request.type = type;
    request.detail = detail;
    // In this request the time is a delay in milliseconds, and the constant's value of 0 means at
    // once.
    request.time = XCB_CURRENT_TIME;
    request.root = x.root;
    request.rootX = static_cast<std::int16_t>(to.x());
    request.rootY = static_cast<std::int16_t>(to.y());
    // One part of data, for this extension and opcode; the last 1 says that the request has no
    // reply.
    static const xcb_protocol_request_t kind = {1, &testExtension, kFakeInputOpcode, 1};
    // The first two parts are the library's own.
    iovec parts[3] = {};
    // The library writes into the entries before the pointer it is given, which is why the request
    // sits third and parts + 2 is passed.
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    const xcb_void_cookie_t sent = {xcb_send_request(x.connection, XCB_REQUEST_CHECKED, parts + 2, &kind)};
    // Waits for the server's answer, so the request has been handled before the next one is sent
    // or the connection closes.
    xcb_generic_error_t* error = xcb_request_check(x.connection, sent);
    const bool taken = error == nullptr;
    free(error);
    return taken;
}

} // namespace

bool pressKeys(const std::vector<Qt::Key>& keys)
{
    const XDisplay x;
    if (!x.usable())
        return false;
    std::vector<xcb_keycode_t> codes;
    // Every key is looked up before the first press, so a key missing from the keyboard cannot
    // leave a modifier held down.
    for (const Qt::Key key : keys)
        codes.push_back(keyCodeOf(x, key));
    if (std::find(codes.begin(), codes.end(), 0) != codes.end())
        return false;
    bool taken = true;
    // The call stands before "&& taken" so that one failure does not skip the keys after it.
    for (const xcb_keycode_t code : codes)
        taken = fakeInput(x, XCB_KEY_PRESS, code) && taken;
    // Releases in reverse: Alt, Space go down and Space, Alt come up, with the modifier held
    // throughout. They are sent even after a failed press, as a key left down would affect
    // whatever uses the display next.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        taken = fakeInput(x, XCB_KEY_RELEASE, *code) && taken;
    return taken;
}

bool clickAt(const QPoint& onScreen)
{
    const XDisplay x;
    if (!x.usable())
        return false;
    constexpr std::uint8_t leftButton = 1;
    // The pointer has to move first, since a button event happens wherever the pointer stands. A
    // failed step stops the ones after it.
    return fakeInput(x, XCB_MOTION_NOTIFY, 0, onScreen) && fakeInput(x, XCB_BUTTON_PRESS, leftButton) &&
           fakeInput(x, XCB_BUTTON_RELEASE, leftButton);
}

// Addresses the click to the root window itself, so a window lying over the middle of the screen
// does not take it and the pointer does not move.
bool rightClickOnDesktop()
{
    const XDisplay x;
    if (!x.usable())
        return false;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(x.connection, xcb_get_geometry(x.connection, x.root), nullptr);
    if (!geometry)
        return false;
    const QPoint middle(geometry->width / 2, geometry->height / 2);
    free(geometry);
    bool sent = true;
    for (const std::uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE})
    {
        xcb_button_press_event_t event = {};
        event.response_type = type;
        // Button 3 is the right one.
        event.detail = 3;
        event.time = XCB_CURRENT_TIME;
        event.root = x.root;
        event.event = x.root;
        event.child = XCB_WINDOW_NONE;
        // Both pairs are equal because the event window is the root itself.
        event.root_x = event.event_x = static_cast<std::int16_t>(middle.x());
        event.root_y = event.event_y = static_cast<std::int16_t>(middle.y());
        // The state tells what was held just before the event: nothing for the press, button 3 for
        // the release.
        event.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_3 : 0;
        event.same_screen = 1;
        // To the client that listens for the root's clicks: the window manager.
        const std::uint32_t mask =
            type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE;
        const xcb_void_cookie_t cookie =
            xcb_send_event_checked(x.connection, 0, x.root, mask, reinterpret_cast<const char*>(&event));
        xcb_generic_error_t* error = xcb_request_check(x.connection, cookie);
        // Success means the server accepted the event, not that a client was listening for it.
        sent = sent && error == nullptr;
        free(error);
    }
    return sent;
}

// Sends the release straight to the widget's window, so it arrives whichever window has the focus,
// and the server's record of the keys held down does not change.
bool releaseWithoutPress(const QWidget* widget, Qt::Key key)
{
    const XDisplay x;
    if (!x.usable())
        return false;
    const xcb_keycode_t code = keyCodeOf(x, key);
    // 0 means the key is not in the list or not on this keyboard; there is then nothing to send.
    if (code == 0)
        return false;
    xcb_key_release_event_t event = {};
    event.response_type = XCB_KEY_RELEASE;
    event.detail = code;
    event.time = XCB_CURRENT_TIME;
    event.root = x.root;
    event.event = static_cast<xcb_window_t>(widget->window()->winId());
    event.child = XCB_WINDOW_NONE;
    event.same_screen = 1;
    // No event mask: the event goes to the client that made the window, the program.
    const xcb_void_cookie_t sent = xcb_send_event_checked(
        x.connection, 0, event.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_generic_error_t* error = xcb_request_check(x.connection, sent);
    const bool delivered = error == nullptr;
    free(error);
    return delivered;
}

// The watched widget becomes the parent, so the watcher ends with it and needs no owner in the
// test.
EventWatcher::EventWatcher(QWidget* watched, QEvent::Type type, std::function<void()> seen)
    : QObject(watched), type(type), seen(std::move(seen))
{
    watched->installEventFilter(this);
}

bool EventWatcher::eventFilter(QObject* watched, QEvent* event)
{
    // The callback runs before the widget handles the event, so it sees the state from before.
    if (event->type() == type && watched == parent())
        seen();
    // The base class returns false, which lets the event go on to the widget.
    return QObject::eventFilter(watched, event);
}

KeyReleases::KeyReleases(Qt::Key key) : key(key)
{
    // On the application object the filter sees events for every receiver in the GUI thread,
    // whichever widget has the focus.
    QCoreApplication::instance()->installEventFilter(this);
}

bool KeyReleases::eventFilter(QObject* watched, QEvent* event)
{
    // A release passes through the filter for the native window object too; asking for a widget
    // leaves that one out of the count.
    if (event->type() == QEvent::KeyRelease && watched->isWidgetType() &&
        static_cast<QKeyEvent*>(event)->key() == key)
        ++seen;
    return QObject::eventFilter(watched, event);
}

std::string describe(const QRect& rect)
{
    // A rectangle 200 wide and 100 high at (10, 20) reads "200x100 at 10,20".
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + " at " +
           std::to_string(rect.x()) + "," + std::to_string(rect.y());
}

bool showsWholeText(const QLabel* label)
{
    if (label->text().isEmpty())
        return true;
    // Wrapped, every line needs its whole height, descenders included.
    if (label->wordWrap())
        return label->heightForWidth(label->width()) <= label->height();
    // The contents rectangle already leaves out the frame, but the margin lies inside it on both
    // sides: 100 px with a margin of 4 leave 92 for the text.
    const int room = label->contentsRect().width() - 2 * label->margin();
    return label->fontMetrics().horizontalAdvance(label->text()) <= room;
}

namespace
{

QRect globalRect(const QWidget* widget)
{
    // Position and size are both in Qt's logical pixels, unlike the rectangles read from the X
    // server.
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

bool isControl(const QWidget* widget)
{
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLabel*>(widget) ||
           qobject_cast<const QLineEdit*>(widget);
}

QScrollArea* scrollAreaAround(const QWidget* widget)
{
    // The search starts at the parent, so calling it with a scroll area gives the next one outside
    // it. The scrolling loops climb nested areas this way.
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up))
            return area;
    return nullptr;
}

void scrollIntoView(QWidget* control)
{
    // Works from the innermost area outwards, for an outer area can bring the control into view
    // just where the inner one has put it. The zeros replace Qt's default margin of 50 px.
    for (QScrollArea* area = scrollAreaAround(control); area; area = scrollAreaAround(area))
        area->ensureWidgetVisible(control, 0, 0);
    // Lets the scrolled contents move before a caller measures them.
    QCoreApplication::processEvents();
}

// Into view as the user scrolls: a scroll area whose sideways bar never shows keeps its sideways place.
void scrollIntoSight(QWidget* part)
{
    for (QScrollArea* area = scrollAreaAround(part); area; area = scrollAreaAround(area))
    {
        QScrollBar* sideways = area->horizontalScrollBar();
        // ensureWidgetVisible can scroll sideways even without a bar, which a user could not do.
        // Putting the value back keeps a part cut off at the side detectable.
        const int kept = sideways->value();
        area->ensureWidgetVisible(part, 0, 0);
        if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            sideways->setValue(kept);
    }
    QCoreApplication::processEvents();
}

// Its object name, or its class where it has none, and the text it shows: rows repeat their names.
std::string nameOf(const QWidget* widget)
{
    const QString name = widget->objectName();
    // A label called scoreLabel that shows 12.346 is named scoreLabel "12.346".
    std::string said = name.isEmpty() ? std::string(widget->metaObject()->className()) : name.toStdString();
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    if (!text.isEmpty())
        said += " \"" + text.toStdString() + "\"";
    return said;
}

// Boxes lie one beside the other: a layout squeezed below its minimum lets them overlap. Boxes
// in one scroll area move together, so their places compare whatever it shows.
void expectNoOverlap(const std::vector<QWidget*>& boxes, QWidget* page)
{
    // The inner loop starts after the outer one, so each pair is compared once.
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j)
        {
            QWidget* a = boxes[i];
            QWidget* b = boxes[j];
            // A box inside another overlaps it by nature, and boxes in different scroll areas
            // change places relative to each other with every scroll.
            if (a->isAncestorOf(b) || b->isAncestorOf(a) || scrollAreaAround(a) != scrollAreaAround(b))
                continue;
            // Both are measured from the page's corner. Neighbours that merely touch do not
            // intersect: one covers columns 0 to 99, the next starts at 100.
            const QRect first(a->mapTo(page, QPoint(0, 0)), a->size());
            const QRect second(b->mapTo(page, QPoint(0, 0)), b->size());
            EXPECT_FALSE(first.intersects(second))
                << a->objectName().toStdString() << " " << describe(first) << " overlaps "
                << b->objectName().toStdString() << " " << describe(second);
        }
}

} // namespace

// Empty when the part is whole. Otherwise each fault starts with a space and ends with a
// semicolon, so callers can join the results as they come.
std::string partNotWhole(const QWidget* part)
{
    std::string faults;
    // The nearest that clips it: those around that one clip it too.
    for (const QWidget* around = part->parentWidget(); around; around = around->parentWidget())
        if (!around->rect().contains(QRect(part->mapTo(around, QPoint(0, 0)), part->size())))
        {
            faults += " " + nameOf(part) + " out of " + nameOf(around) + ";";
            break;
        }
    const auto* label = qobject_cast<const QLabel*>(part);
    if (label && !showsWholeText(label))
    {
        // Worked out for the message, with the same measures showsWholeText uses: the height for a
        // wrapped text, the width plus both margins for a single line.
        const QSize needed =
            label->wordWrap()
                ? QSize(label->width(), label->heightForWidth(label->width()))
                : QSize(label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin(),
                        label->height());
        faults += " " + nameOf(part) + " cut (" + std::to_string(needed.width()) + "x" +
                  std::to_string(needed.height()) + " needed, " + std::to_string(label->width()) + "x" +
                  std::to_string(label->height()) + " shown);";
    }
    return faults;
}

std::string textsNotWhole(QWidget* page, const QStringList& elidedOnPurpose)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    std::string faults;
    for (QWidget* part : page->findChildren<QWidget*>())
    {
        const auto* label = qobject_cast<const QLabel*>(part);
        // Hidden parts have no reliable place, and widgets other than labels and buttons are not
        // judged here.
        if (!part->isVisible() || !(label || qobject_cast<const QAbstractButton*>(part)))
            continue;
        // A part scrolled out of its area would be reported as clipped, so it is brought into
        // sight before it is measured.
        scrollIntoSight(part);
        faults += partNotWhole(part);
        // 0x2026 is the ellipsis character. A label whose full text happens to end in one has to
        // be in the list as well.
        if (label && label->text().endsWith(QChar(0x2026)) && !elidedOnPurpose.contains(label->objectName()))
            faults += " " + nameOf(part) + " elided;";
    }
    return faults;
}

void expectEveryControlWhole(QWidget* window, QWidget* page)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect windowRect = globalRect(window);
    std::vector<QWidget*> boxes;
    // Scroll areas take part in the overlap check at the end, though their own size is not
    // checked.
    for (QScrollArea* area : page->findChildren<QScrollArea*>())
        if (area->isVisible())
            boxes.push_back(area);
    for (QWidget* control : page->findChildren<QWidget*>())
    {
        if (!control->isVisible() || !isControl(control))
            continue;
        boxes.push_back(control);
        // Adds the control's name to any failure in this round of the loop.
        SCOPED_TRACE(control->objectName().toStdString());
        scrollIntoView(control);
        // Taken after the scrolling, which may have moved the control.
        const QRect rect = globalRect(control);
        EXPECT_TRUE(windowRect.contains(rect)) << describe(rect) << " outside " << describe(windowRect);
        const QRect shown = control->visibleRegion().boundingRect();
        // Comparing regions and not their bounding boxes also finds a control covered in its
        // middle, where the outer box would still match.
        EXPECT_EQ(control->visibleRegion(), QRegion(control->rect()))
            << "shows " << describe(shown) << " of " << control->width() << "x" << control->height();
        const auto* label = qobject_cast<const QLabel*>(control);
        if (label && label->wordWrap())
        {
            // A wrapped label may be narrower than its hint as long as its lines fit in height, so
            // the size checks below are skipped for it.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "lines of text cut";
            continue;
        }
        // A control held to 40 px by its maximum needs no more than 40, even if its hint asks for
        // 60.
        const QSize wanted = control->sizeHint().boundedTo(control->maximumSize());
        EXPECT_GE(control->width(), wanted.width());
        EXPECT_GE(control->height(), wanted.height());
        if (label)
        {
            EXPECT_TRUE(showsWholeText(label)) << "a text cut at " << label->width() << " px";
        }
    }
    // Runs once every control has been listed; the scrolling above does not disturb it, as boxes
    // sharing an area move together.
    expectNoOverlap(boxes, page);
}

// Tells whether the bars match the contents at this moment. It does not wait, so a caller can poll
// it with waitUntil.
bool scrollBarsSettled(const QWidget* widget)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (const QAbstractScrollArea* area : widget->findChildren<QAbstractScrollArea*>())
    {
        if (!area->isVisible())
            continue;
        for (const QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
        {
            // A range above zero means the contents are larger than the view in that direction.
            const bool needed = bar->maximum() > bar->minimum();
            const Qt::ScrollBarPolicy policy = bar->orientation() == Qt::Vertical
                                                   ? area->verticalScrollBarPolicy()
                                                   : area->horizontalScrollBarPolicy();
            // Bars that are forced on or off say nothing about the layout and are passed over.
            if (policy == Qt::ScrollBarAsNeeded && bar->isVisible() != needed)
                return false;
        }
    }
    return true;
}

// Unlike grabWindow, this does not add the pixels of GL widgets inside the widget.
QImage grabWidget(QWidget* widget, const QString& name)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return saved(widget->grab().toImage(), name);
}

bool prepareRunData()
{
    QtUI::ResourceHandler* resourceHandler = QtUI::ResourceHandler::instance();
    // The folders come first, since a link cannot be made in a folder that does not exist. The
    // link's own result is ignored: it fails when an earlier run has left one there.
    QDir().mkpath(resourceHandler->getConfigPath());
    QDir().mkpath(resourceHandler->getDataPath());
    QFile::link(QStringLiteral(CORVANE_BUNDLE_DIR "/data/cvx"),
                resourceHandler->getDataPath() + QStringLiteral("/cvx"));
    return resourceHandler->preloadPlugins();
}

// Takes the test's built-in description, shortens the run and writes it to the config folder under
// the same id. A failed ASSERT leaves just this function, so the caller goes on unless it checks
// for the failure.
void writeConfigDescriptor(const std::string& testId, const std::function<void(tfw::Descriptor&)>& change)
{
    const QString id = QString::fromStdString(testId);
    QString text;
    ASSERT_TRUE(
        QtUI::ResourceHandler::readTextFile(QStringLiteral(":/") + id + QStringLiteral(".json"), text));
    tfw::Descriptor descriptor;
    ASSERT_TRUE(tfw::parseDescriptor(text.toStdString(), descriptor, nullptr));
    // The test's own settings (a scene file, say) stay.
    if (!descriptor.raw_config.isObject())
        descriptor.raw_config.makeObject();
    descriptor.raw_config["itercount"] = 2;
    // The warm-up's searches build and run every code path and size a test may choose among.
    descriptor.raw_config["warmup"] = false;
    // Comes after the two settings above, so a case can override them.
    change(descriptor);
    QFile file(QtUI::ResourceHandler::instance()->getConfigPath() + QLatin1Char('/') + id +
               QStringLiteral(".json"));
    // Opening creates the file or empties an older one, but does not create the folder;
    // prepareRunData does that.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(tfw::descriptorToJson(descriptor, false)));
}

// The keys are paths relative to the folder, so the contents of two folders can be compared
// directly. Hidden files and files that cannot be opened are left out.
std::map<QString, QByteArray> filesBelow(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files[QDir(folder).relativeFilePath(file.fileName())] = file.readAll();
    }
    return files;
}

bool anyFileBelowContains(const QString& folder, const QByteArray& bytes)
{
    // Hidden files are searched too, unlike in filesBelow.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        QFile file(it.next());
        // A file that cannot be opened counts as not containing the bytes.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
            return true;
    }
    return false;
}

bool isSingleColour(const QImage& image, const QRect& area)
{
    // The area is in the image's own pixels, so a picture taken at a ratio of 2 needs doubled
    // coordinates. The part outside the image is cut off, and if nothing remains the answer is
    // true.
    const QRect clipped = area.intersected(image.rect());
    if (clipped.isEmpty())
        return true;
    const QRgb first = image.pixel(clipped.topLeft());
    // The ends are included because bottom() and right() name the last row and column: a height of
    // 10 from 0 gives a bottom of 9.
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
    {
        for (int x = clipped.left(); x <= clipped.right(); ++x)
        {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value) : name(name)
{
    // Left empty when the variable was not set, so that the destructor can tell an unset variable
    // from one set to an empty text.
    if (qEnvironmentVariableIsSet(name))
        previous = qgetenv(name);
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    // Several of these in one scope undo themselves in reverse order, which brings back the value
    // from before the first.
    if (previous)
        qputenv(name, *previous);
    else
        qunsetenv(name);
}

struct OtherProgramWindow::Connection
{
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
};

// Opens a connection of its own and keeps it, so that the server sees a client separate from Qt's.
// If that fails, the window stays none and takeFocus reports false.
OtherProgramWindow::OtherProgramWindow() : x(std::make_unique<Connection>())
{
    int screenNumber = 0;
    x->connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(x->connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x->connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    x->window = xcb_generate_id(x->connection);
    xcb_create_window(x->connection, XCB_COPY_FROM_PARENT, x->window, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(x->connection, x->window);
    // xcb collects requests in a buffer; without the flush the window would not appear until
    // something else sent them.
    xcb_flush(x->connection);
}

OtherProgramWindow::~OtherProgramWindow()
{
    // The server destroys a client's windows when its connection closes, so the window needs no
    // call of its own.
    xcb_disconnect(x->connection);
}

bool OtherProgramWindow::takeFocus()
{
    if (x->window == XCB_WINDOW_NONE)
        return false;
    // The focus goes only to a window that shows.
    const bool viewable = waitUntil(
        [this]
        {
            // Asked anew in each round, because mapping may pass through the window manager and
            // take a while.
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                x->connection, xcb_get_window_attributes(x->connection, x->window), nullptr);
            const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            return shown;
        },
        runTimeoutMs);
    if (!viewable)
        return false;
    xcb_set_input_focus(x->connection, XCB_INPUT_FOCUS_PARENT, x->window, XCB_CURRENT_TIME);
    // The question goes over the same connection after the request, so the server has dealt with
    // the focus change before it answers.
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(x->connection, xcb_get_input_focus(x->connection), nullptr);
    const bool taken = focus && focus->focus == x->window;
    free(focus);
    return taken;
}

namespace
{

// Gives the display's input focus to the window (none: to nobody); true when it has it.
bool setInputFocus(xcb_window_t window, std::uint8_t revertTo)
{
    const XDisplay x;
    if (!x.usable())
        return false;
    // The current time keeps the server from dropping the request as older than the last focus
    // change.
    xcb_set_input_focus(x.connection, revertTo, window, XCB_CURRENT_TIME);
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr);
    // Read back and compared, since setting the focus gives no reply of its own.
    const bool done = focus && focus->focus == window;
    free(focus);
    return done;
}

} // namespace

bool focusNobody()
{
    // With the focus at none the server discards key presses until someone sets it again.
    return setInputFocus(XCB_WINDOW_NONE, XCB_INPUT_FOCUS_NONE);
}

bool focusWindow(const QWidget* window)
{
    // The focus goes to the program's own window and not to the frame around it. Should that
    // window vanish, the focus falls back to its parent.
    return setInputFocus(static_cast<xcb_window_t>(window->window()->winId()), XCB_INPUT_FOCUS_PARENT);
}

namespace
{

// Bundles the two values because the child's entry function receives a single pointer. The pointer
// to the work stays valid, as the caller is held until the child has ended.
struct LimitedWork
{
    rlim_t limit;
    const std::function<void()>* work;
};

// The child's exit status: what it returns.
int runLimited(void* argument)
{
    const auto* limited = static_cast<const LimitedWork*>(argument);
    // The child's own signal dispositions and limits: the case's process keeps its own.
    struct sigaction ignore = {};
    // By default this signal kills the process that writes past the limit. Ignored, it lets the
    // write fail with an error the tested code can handle.
    ignore.sa_handler = SIG_IGN;
    rlimit bound;
    if (sigaction(SIGXFSZ, &ignore, nullptr) != 0 || getrlimit(RLIMIT_FSIZE, &bound) != 0)
        return 2;
    // The hard limit stays as it is, so a bound above it makes setrlimit fail and the child end
    // with 2.
    bound.rlim_cur = limited->limit;
    if (setrlimit(RLIMIT_FSIZE, &bound) != 0)
        return 2;
    (*limited->work)();
    // 0 says that the work ran to its end under the limit, not that its writes succeeded.
    return 0;
}

} // namespace

// Runs the work in a child process that shares this one's memory, so what the work stores in
// captured variables is there afterwards. False means the limit could not be set up or the child
// did not end normally.
bool withFileSizeLimit(std::uint64_t limit, const std::function<void()>& work)
{
    // The child runs on a stack of its own, in place of the calling thread, which the kernel holds
    // until the child ends (CLONE_VFORK): the two never run the case's code at once. It shares the
    // descriptors and the working folder too, as it shares the memory that holds descriptors.
    constexpr std::size_t kStackBytes = 8 * 1024 * 1024;
    void* stack =
        mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return false;
    LimitedWork limited{static_cast<rlim_t>(limit), &work};
    // The stack grows downwards, so the child is given its upper end. SIGCHLD as the exit signal
    // lets a plain waitpid collect the child, and leaving signal handlers unshared keeps the
    // ignored signal to the child.
    const pid_t child = clone(runLimited, static_cast<char*>(stack) + kStackBytes,
                              CLONE_VM | CLONE_FILES | CLONE_FS | CLONE_VFORK | SIGCHLD, &limited);
    int status = 0;
    const bool ended =
        child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The child must have ended by now, for this was the stack it ran on.
    munmap(stack, kStackBytes);
    return ended;
}

// The lock file is created if needed. Close-on-exec keeps programs started meanwhile from
// inheriting the descriptor, which would hold the lock beyond its release here.
HeldBuildLock::HeldBuildLock(const QString& cacheFolder)
    : descriptor(::open(QFile::encodeName(cacheFolder + "/corvane-build.lock").constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0600))
{
    // Blocks until another holder lets go. If locking fails the descriptor is closed, so an open
    // descriptor after construction means the lock is held.
    if (descriptor >= 0 && ::flock(descriptor, LOCK_EX) != 0)
        release();
}

HeldBuildLock::~HeldBuildLock()
{
    release();
}

void HeldBuildLock::release()
{
    if (descriptor >= 0)
        ::close(descriptor);
    // Makes a second release harmless, as when the destructor follows an explicit call. The lock
    // goes with the descriptor; the file stays.
    descriptor = -1;
}

std::string noWindowManager()
{
    // An empty text means a manager is running; otherwise the result is the reason to give for not
    // running the case.
    if (!windowManagerName().empty())
        return std::string();
    return "No window manager runs on the display: this case waits for the frame and the place a "
           "manager gives the window (scripts/display.sh starts a display with one)";
}

int untilTheProgramEnds(const char* loop, const std::function<int()>& run, int timeoutMs)
{
    // Declared before the watchdog, whose callback refers to it, so it outlives the watchdog.
    // Whole seconds are shown: 30000 ms reads 30 s.
    const std::string why = std::string("the program did not end ") + loop + " within " +
                            std::to_string(timeoutMs / 1000) +
                            " s: nothing else ends that event loop, so the case ends here";
    zutest::Watchdog watchdog(std::chrono::milliseconds(timeoutMs),
                              [&why]
                              {
                                  ADD_FAILURE() << why;
                                  std::fprintf(stderr, "%s\n", why.c_str());
                                  // _Exit skips the usual flushing of the output streams, so
                                  // without these calls the failure text could be lost.
                                  std::fflush(stdout);
                                  std::fflush(stderr);
                                  std::_Exit(EXIT_FAILURE);
                              });
    // When it returns in time, the watchdog goes out of scope with the function and its callback
    // is no longer needed.
    return run();
}

// Opening one end of a FIFO blocks until the other is opened, which could hold a case forever. The
// path is converted and copied into the callback, since the caller's string may be gone by the
// time it runs.
FifoWatchdog::FifoWatchdog(const QString& fifo)
    : watch(
          std::chrono::milliseconds(windowWaitMs),
          [path = std::filesystem::path(QFile::encodeName(fifo).toStdString())]
          { zutest::openEachEnd(path); },
          std::chrono::milliseconds(10))
{
}

bool FifoWatchdog::endedInTime()
{
    return watch.ended();
}

} // namespace guitest
