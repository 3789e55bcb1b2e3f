#include "qtuimodule/common/widgets/WindowFrame.h"

#include "platform/x11/FrameExtents.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace QtUI
{

namespace
{

// Halves go up.
int centred(int available, int size)
{
    return int(std::floor((available - size) / 2.0 + 0.5));
}

bool onX(const QWidget* window)
{
    return window->internalWinId() && QGuiApplication::platformName() == QLatin1String("xcb");
}

// Where the window lies with its frame on the screen now. On X the server's word: the toolkit's
// idea of the place may lag behind where the manager put the window.
QRect framedNow(const QWidget* window)
{
    if (onX(window))
    {
        if (const auto framed = x11::framedGeometry(static_cast<std::uint32_t>(window->internalWinId())))
            return QRect(framed->x, framed->y, framed->width, framed->height);
    }
    return window->frameGeometry();
}

// Puts the frame's top left corner there. A window not made yet is placed by its frame once it is.
// A made one is asked for the place of its own area, the frame as the manager publishes it added,
// every time: the toolkit's idea of the place, which a request for the frame's goes by, may lag
// behind where the manager put the window.
void moveFrameTo(QWidget* window, const QPoint& position)
{
    QWindow* handle = window->windowHandle();
    if (!handle)
    {
        window->move(position);
        return;
    }
    const QMargins frame = managerFrame(window);
    handle->setPosition(position + QPoint(frame.left(), frame.top()));
}

} // namespace

// An X program learns its frame from the manager: Qt's own guess may stay none under some managers.
QMargins managerFrame(const QWidget* window)
{
    if (onX(window))
    {
        if (const auto extents = x11::frameExtents(static_cast<std::uint32_t>(window->internalWinId())))
            return QMargins(extents->left, extents->top, extents->right, extents->bottom);
    }
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

QSize usableSize(const QWidget* window, const QScreen* screen)
{
    return screen->availableGeometry().size().shrunkBy(managerFrame(window));
}

void centreInside(QWidget* window, const QScreen* screen)
{
    const QRect area = screen->availableGeometry();
    const QSize framed = window->size().grownBy(managerFrame(window));
    moveFrameTo(window, QPoint(area.x() + centred(area.width(), framed.width()),
                               area.y() + centred(area.height(), framed.height())));
}

void keepInside(QWidget* window, const QScreen* screen)
{
    const QRect area = screen->availableGeometry();
    const QRect framed(framedNow(window).topLeft(), window->size().grownBy(managerFrame(window)));
    // A window larger than the area keeps its top left corner, with the title bar, inside.
    const int x = std::max(area.left(), std::min(framed.left(), area.right() + 1 - framed.width()));
    const int y = std::max(area.top(), std::min(framed.top(), area.bottom() + 1 - framed.height()));
    if (QPoint(x, y) != framed.topLeft())
        moveFrameTo(window, QPoint(x, y));
}

FrameWatch::FrameWatch(QWidget* window) : QObject(window), window(window)
{
    window->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

FrameWatch::~FrameWatch()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool FrameWatch::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Until the frame is known, a move may be the manager placing the window it framed.
    if (watched == window && (type == QEvent::Show || type == QEvent::WindowStateChange ||
                              (type == QEvent::Move && known.isNull())))
        check();
    return QObject::eventFilter(watched, event);
}

// The manager tells a new frame by the window's property; read once Qt has handled the event.
bool FrameWatch::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    const WId id = window->internalWinId();
    if (id && eventType == "xcb_generic_event_t" &&
        x11::isFrameExtentsChange(message, static_cast<std::uint32_t>(id)))
        QMetaObject::invokeMethod(this, &FrameWatch::check, Qt::QueuedConnection);
    return false;
}

void FrameWatch::check()
{
    const Qt::WindowStates unframed = Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized;
    if (!window->isVisible() || (window->windowState() & unframed))
        return;
    // No frame is what the window was fitted to before the manager framed it.
    const QMargins frame = managerFrame(window);
    if (frame.isNull() || frame == known)
        return;
    known = frame;
    emit frameChanged();
}

} // namespace QtUI
