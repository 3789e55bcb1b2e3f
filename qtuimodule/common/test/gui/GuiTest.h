#pragma once

#include "platform/x11/testing/HeldWindowManager.h"
#include "zu/testing/Watchdog.h"

#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QWidget;

namespace tfw
{
struct Descriptor;
}

// Helpers for tests that drive the host's real widgets.
namespace guitest
{

// How long a case waits for what the program is to do (a window to show, a page to settle, a
// thread to end, a box to open): a watchdog against a hang, never a bound on a loaded machine's pace.
constexpr int watchdogMs = 120000;
// How long a whole run of a real plug-in may take on a loaded machine.
constexpr int runTimeoutMs = 180000;
// How long a window may take to show on a loaded machine: the same watchdog.
constexpr int windowWaitMs = watchdogMs;

// Runs the event loop until the condition holds or the watchdog's time is up (or a retry's, where
// a case does something again after it); true when it held.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = watchdogMs);

// How long the program under test may take to end an event loop it was given: a watchdog against a
// hang, never a bound on a loaded machine's time, and well short of CTest's timeout.
constexpr int loopEndWaitMs = 300000;

// Runs an event loop that the program under test is to end (QCoreApplication::exec, a dialog's exec,
// a start-up cycle of the program) and returns what it returned. When it has not returned within the
// time, the case fails saying which loop the program did not end, and its process ends there: nothing
// would end that loop, and the case would hang until CTest's timeout.
int untilTheProgramEnds(const char* loop, const std::function<int()>& run, int timeoutMs = loopEndWaitMs);

// From a timer, hands the first modal box that opens within the time given (the watchdog's) to the
// action. Returns at once; the box may open later.
void withModalBox(const std::function<void(QWidget*)>& action, int timeoutMs = watchdogMs);

// From a timer, clicks the button with the object name in the first modal box that
// opens within the time given (the watchdog's). Returns at once; the box may open later.
void answerModalBox(const QString& buttonName, int timeoutMs = watchdogMs);

// The window under test as it draws itself, never the screen: page tests share one display, so
// another test's window may lie over it. What a running test drew into a GL widget is read from
// that widget's own X window. Saved as <name>.png in the screenshot folder.
QImage grabWindow(QWidget* window, const QString& name);
// A widget's own drawing, saved the same way.
QImage grabWidget(QWidget* widget, const QString& name);

// The whole screen as the X server shows it, panels and every window: only on a display of the
// case's own, where no other test's window lies. Saved as <name>_<W>x<H>.png in the screenshot folder.
QImage grabScreen(const QString& name);

// Where the top-level window holding the widget lies on the X display with the frame the window
// manager drew around it, as the X server has it; the window's own geometry where nothing framed it,
// an empty rectangle off the xcb platform.
QRect frameOnScreen(const QWidget* window);

// Where the window's own area lies on the X display as the X server has it, which Qt learns some
// time after the window manager moved or resized the window; an empty rectangle off the xcb platform.
QRect windowOnScreen(const QWidget* window);

// The windows that show on the X display stacked above the top-level window holding the widget
// and overlap it: a panel the window manager keeps on top, another program's window. Each as
// "WxH at X,Y"; empty when nothing covers the window, or off the xcb platform.
std::vector<std::string> windowsOver(const QWidget* window);

// The X window that holds the display's input focus, any program's; 0 where none does.
std::uint32_t focusedWindow();

// True while the X display's input focus rests in one of the windows windowsOver lists, as it
// does in a window manager's menu that takes the focus (fluxbox's); false off the xcb platform.
bool focusIsInAWindowOver(const QWidget* window);

// Sends the window the release of the key (Escape or Space) and no press before it, as the X
// server delivers a key whose press a window manager's menu took and closed on. True when sent.
bool releaseWithoutPress(const QWidget* window, Qt::Key key);

// Presses the keys in order and lets them go in the reverse order, as a user does on the
// keyboard (Alt, Control, Escape, Space or Return): the X server's test extension makes them as the
// keyboard does, so the window manager's own keys act as they do for a user. True when the server
// took them.
bool pressKeys(const std::vector<Qt::Key>& keys);

// Moves the pointer to the point of the display's screen and clicks the left button there, as a
// user's mouse does (the X server's test extension), whatever program's window lies there. True when
// the server took it.
bool clickAt(const QPoint& onScreen);

// Sends the root window a click of the right button in its middle, as a program does for a desktop
// the run's full-screen window covers: a manager that answers such a click (fluxbox) opens its root
// menu. True when sent.
bool rightClickOnDesktop();

// Calls back whenever the widget it watches has an event of that type (a paint, a hide), before the
// widget handles it; the widget owns it.
class EventWatcher : public QObject
{
public:
    EventWatcher(QWidget* watched, QEvent::Type type, std::function<void()> seen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QEvent::Type type;
    std::function<void()> seen;
};

// Counts the releases of a key that reach the program's widgets while it lives; a release is
// counted before the widget has it, and handled when the event loop comes back.
class KeyReleases : public QObject
{
public:
    explicit KeyReleases(Qt::Key key);
    int count() const { return seen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Qt::Key key;
    int seen = 0;
};

// "WxH at X,Y", for messages.
std::string describe(const QRect& rect);

// The label's text as laid out: a label that does not wrap shows its whole text in one line, one
// that wraps all its lines in its height.
bool showsWholeText(const QLabel* label);

// Whether a widget around the part clips it, the window included, and, for a label, whether its
// text is longer than it shows: " <part> out of <the nearest that clips it>;" and
// " <part> cut (<size needed>, <size shown>);", empty when the part shows whole where it lies now.
std::string partNotWhole(const QWidget* part);

// Every label and button the page shows, each looked at as a user sees it, scrolled into view in the
// scroll areas around it (sideways only where the user can scroll sideways): its faults as
// partNotWhole gives them, and " <label> elided;" for a text cut short by an ellipsis, but in the
// labels named, which cut a long text on purpose. Empty when every one shows whole.
std::string textsNotWhole(QWidget* page, const QStringList& elidedOnPurpose = {});

// Expects every button, text and field the page shows to be whole: inside the window, not cut
// by a widget around it (scrolled into view first where it lies in a scroll area), and at least
// as large as its text asks.
void expectEveryControlWhole(QWidget* window, QWidget* page);

// True when every scroll bar below the widget shows exactly when it has a range: the scroll
// areas have come to rest after a change of their contents.
bool scrollBarsSettled(const QWidget* widget);

// Makes the host's data folder read the bundle's data and loads the plug-ins, as a
// synchronised installation has them. False when no plug-in loaded.
bool prepareRunData();

// Writes the compiled-in descriptor of the test, its own settings kept, with a short
// "itercount", no "warmup" and then the change, as the config folder's copy that the host prefers.
void writeConfigDescriptor(const std::string& testId, const std::function<void(tfw::Descriptor&)>& change);

// True when every pixel of the area has the colour of its first pixel.
bool isSingleColour(const QImage& image, const QRect& area);

// Relative path -> contents of every file below the folder.
std::map<QString, QByteArray> filesBelow(const QString& folder);

// True when some file below the folder, hidden ones included, holds the bytes.
bool anyFileBelowContains(const QString& folder, const QByteArray& bytes);

// The folder screenshots are written to: <build>/screenshots, and a folder in it named after the
// window manager where CORVANE_WINDOW_MANAGER names another than openbox.
QString screenshotFolder();

// Sets an environment variable for one case and puts back what it was (or its absence) when the
// case ends.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name;
    std::optional<QByteArray> previous;
};

// A window of another program (an X client of its own) on the display, mapped when made: given
// the input focus, it takes it from the program as a user turning to another program does.
class OtherProgramWindow
{
public:
    OtherProgramWindow();
    ~OtherProgramWindow();
    OtherProgramWindow(const OtherProgramWindow&) = delete;
    OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

    // Once the window shows, gives it the display's input focus; true when it has it.
    bool takeFocus();

private:
    struct Connection;
    std::unique_ptr<Connection> x;
};

// Gives the display's input focus to no window, as it rests while the window manager passes it
// between two windows; true when done.
bool focusNobody();

// Gives the display's input focus to the top-level window holding the widget, as a window manager
// gives it back to the window it holds active; true when done.
bool focusWindow(const QWidget* window);

// The display's window manager held still, and named.
using x11::testing::HeldWindowManager;
using x11::testing::windowManagerName;

// Empty where a window manager runs on the display; otherwise the line a case that waits for what
// only a manager does (a frame, a place in the usable area) skips with, where it would wait in vain.
std::string noWindowManager();

// Runs the work in a child process that may write no file larger than limit bytes, as on a full
// disk (a write past it fails with EFBIG), and that shares this process's memory, descriptors and
// working folder: what the work changes (the sessions a handler keeps, what a page shows, a file it
// opens and keeps) is the case's, while the limit stays the child's, out of the way of this
// process's other threads and its log. The calling thread waits for the child; true when the work
// ran to its end.
bool withFileSizeLimit(std::uint64_t limit, const std::function<void()>& work);

// Holds the kernel cache folder's build lock, which every program build of a plug-in takes: a
// test that builds a program waits in its preparation, behind its loading screen, until the case
// lets it go.
class HeldBuildLock
{
public:
    explicit HeldBuildLock(const QString& cacheFolder);
    ~HeldBuildLock();
    HeldBuildLock(const HeldBuildLock&) = delete;
    HeldBuildLock& operator=(const HeldBuildLock&) = delete;

    bool held() const { return descriptor >= 0; }
    void release();

private:
    int descriptor;
};

// A first run, held: the runs use an empty kernel cache folder of the case's own while this lives,
// and its build lock is held, so a test that builds a program waits in its preparation, behind its
// loading screen, until the case lets the lock go.
struct FirstRunHeld
{
    bool held() const { return cache.isValid() && build.held(); }

    const QTemporaryDir cache;
    const ScopedEnv cacheFolder{"POCL_CACHE_DIR", QFile::encodeName(cache.path())};
    HeldBuildLock build{cache.path()};
};

// A watchdog for work that could hang on a FIFO, made before the work: when the work has not ended
// within windowWaitMs, it opens the FIFO's other end again and again (the end a reader, or a
// writer, waits for), so that the work goes on and the case can fail and end.
class FifoWatchdog
{
public:
    explicit FifoWatchdog(const QString& fifo);

    // Ends the watch once the work has ended; true when it ended in time.
    bool endedInTime();

private:
    zutest::Watchdog watch;
};

} // namespace guitest
