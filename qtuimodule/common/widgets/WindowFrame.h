#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QSize>

class QScreen;
class QWidget;

namespace QtUI
{

// What the window manager draws around a top-level window: its title bar and borders, as the
// manager publishes them. Known once the manager has framed the shown window; none before, and
// none while the window is full screen.
QMargins managerFrame(const QWidget* window);

// The size the window's own area may take on the screen: the screen's available geometry (the
// panels the window manager keeps are outside it) less the manager's frame.
QSize usableSize(const QWidget* window, const QScreen* screen);

// Moves the window so that it lies, frame and all, centred in the screen's available geometry;
// halves go up.
void centreInside(QWidget* window, const QScreen* screen);

// Moves the window, frame and all, into the screen's available geometry, as little as it takes.
void keepInside(QWidget* window, const QScreen* screen);

// Tells when the window manager has framed the window, or framed it anew, while the window shows
// as a normal window (neither full screen, maximized nor minimized): a size chosen before the
// frame was known may not fit with it.
class FrameWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Owned by the window it watches.
    explicit FrameWatch(QWidget* window);
    ~FrameWatch() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

signals:
    void frameChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();

    QWidget* window;
    QMargins known;
};

} // namespace QtUI
