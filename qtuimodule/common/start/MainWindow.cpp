/*
 * Creates the pages, shows the one whose menu button is checked, and joins the signals of pages,
 * managers and window. The constructor depends on its order: pages are made and mapped to their
 * buttons before the home button is clicked for the first time. After that a timer started on show
 * tests the connection, screen and frame changes refit the window, and closeEvent() asks before it
 * lets the window go. A confirmed close removes the benchmark page and sets its pointer to null,
 * so code that can run later tests that pointer first.
 */
#include "qtuimodule/common/start/MainWindow.h"

#include "qtuimodule/common/benchmark/BenchmarkPage.h"
#include "qtuimodule/common/compare/ComparePage.h"
#include "qtuimodule/common/home/HomePage.h"
#include "qtuimodule/common/info/InfoPage.h"
#include "qtuimodule/common/options/OptionsPage.h"
#include "qtuimodule/common/results/ResultsPage.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/EndRequest.h"
#include "qtuimodule/common/services/NetworkManager.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/SystemProbes.h"
#include "qtuimodule/common/widgets/MessageBox.h"
#include "qtuimodule/common/widgets/WindowFrame.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace QtUI
{

namespace
{
// Milliseconds between two runs of checkConnection().
constexpr int connectionInterval = 3000;
// Limits in pixels for onScreenResized(): a room narrower than 1280 sets the window's width, and
// one no higher than 800 brings its height to 680, or to the room's own height if that is under
// 680.
constexpr int fullWidth = 1280;
constexpr int fullHeight = 800;
constexpr int reducedHeight = 680;

// Fills in one style template: "home" gives the selector QPushButton#homeButton and the images
// :/retina_home_base.png and :/retina_home_active.png, so the object names in the form and the
// file names in the resources have to keep this pattern.
QString retinaMenuStyle(const QString& button)
{
    return QStringLiteral(
               "QPushButton#<button>Button     {     border-image: url(:/retina_<button>_base.png) 0 0 0 "
               "0 stretch stretch;     }         QPushButton#<button>Button:checked     {     "
               "border-image: url(:/retina_<button>_active.png) 0 0 0 0 stretch stretch;     }")
        .replace(QStringLiteral("<button>"), button);
}
} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()), networkManager(NetworkManager::instance()),
      resourceHandler(ResourceHandler::instance())
{
    ui->setupUi(this);
    pixelRatio = devicePixelRatioF();
    if (pixelRatio > 1.0)
    {
        ui->homeButton->setStyleSheet(retinaMenuStyle(QStringLiteral("home")));
        ui->resultsButton->setStyleSheet(retinaMenuStyle(QStringLiteral("results")));
        ui->compareButton->setStyleSheet(retinaMenuStyle(QStringLiteral("compare")));
        ui->infoButton->setStyleSheet(retinaMenuStyle(QStringLiteral("info")));
        ui->settingsButton->setStyleSheet(retinaMenuStyle(QStringLiteral("settings")));
    }
    createPages();
    // The pages are children of this window and would appear along with it unless hidden here;
    // menuButtonClicked() shows the chosen one.
    for (auto entry = pageMap.begin(); entry != pageMap.end(); ++entry)
    {
        entry.value()->hide();
        connect(entry.key(), &QPushButton::clicked, this, &MainWindow::menuButtonClicked);
    }
    menuButtons = pageMap.keys();
    // With no current button, the click below runs the whole of menuButtonClicked() and puts the
    // home page into the layout. It has to follow the connections above, since click() reaches the
    // slot at once and would otherwise reach nothing.
    currentButton = nullptr;
    ui->homeButton->click();

    wirePages();
    connectionTimer.setInterval(connectionInterval);
    connect(&connectionTimer, &QTimer::timeout, this, &MainWindow::checkConnection);
    watchScreens();
    // Fitted before it shows, the window is fitted again once the window manager has framed it.
    connect(new FrameWatch(this), &FrameWatch::frameChanged, this,
            [this] { onScreenResized(QGuiApplication::screens().indexOf(screen())); });
    localize();
}

MainWindow::~MainWindow() = default;

void MainWindow::createPages()
{
    benchmark = new BenchmarkPage(this);
    // This page has no menu button and stays out of pageMap, so the constructor's loop does not
    // hide it.
    benchmark->hide();
    home = new HomePage(this);
    results = new ResultsPage(this);
    compare = new ComparePage(this);
    info = new InfoPage(this);
    options = new OptionsPage(this);
    pageMap.insert(ui->homeButton, home);
    pageMap.insert(ui->resultsButton, results);
    pageMap.insert(ui->compareButton, compare);
    pageMap.insert(ui->infoButton, info);
    pageMap.insert(ui->settingsButton, options);
}

void MainWindow::wirePages()
{
    connect(this, &MainWindow::connectionLost, benchmark, &BenchmarkPage::onConnectionLost);
    connect(results, &ResultsPage::enableMenuButtons, this, &MainWindow::setMenuButtonsEnabled);
    connect(home, &HomePage::startButtonClicked, benchmark, &BenchmarkPage::onStartButtonClicked);
    connect(home, &HomePage::sendSelectedDeviceIndex, benchmark, &BenchmarkPage::onDeviceIndexReceived);
    connect(home, &HomePage::sendSelectedDeviceString, benchmark, &BenchmarkPage::onDeviceNameReceived);
    connect(home, &HomePage::sendConfigs, info, &InfoPage::onConfigsReceived);
    // The start button is found by its object name, so renaming it in the home page's form breaks
    // this link at run time without an error from the compiler.
    connect(benchmark, &BenchmarkPage::enableStartButton,
            home->findChild<QWidget*>(QStringLiteral("startButton")), &QWidget::setEnabled);
    // In this order: the results page has the run's results before it comes to the front.
    connect(benchmark, &BenchmarkPage::benchmarkFinished, results, &ResultsPage::onResultsReceived);
    // click() does nothing on a disabled button, so the results button has to be enabled again by
    // now for the page to open.
    connect(benchmark, &BenchmarkPage::benchmarkFinished, ui->resultsButton, &QPushButton::click);
    connect(benchmark, &BenchmarkPage::benchmarkClosed, home, &HomePage::onBenchmarkClosed);
    connect(benchmark, &BenchmarkPage::benchmarkClosed, this, &MainWindow::onBenchmarkClosed);
    connect(benchmark, &BenchmarkPage::benchmarkStarted, this, &MainWindow::onBenchmarkStarted);
    connect(benchmark, &BenchmarkPage::focusLost, this, &MainWindow::onBenchmarkFocusLost);
    // The signal has overloads, and qOverload picks the one without arguments.
    connect(benchmark, qOverload<>(&BenchmarkPage::networkError), this, &MainWindow::onBenchmarkNetworkError);
    connect(options, &OptionsPage::sendCustomRes, benchmark, &BenchmarkPage::onCustomResReceived);
    connect(resourceHandler, &ResourceHandler::sendTestList, home, &HomePage::onTestListReceived);
    connect(resourceHandler, &ResourceHandler::sendTestList, results, &ResultsPage::onTestListReceived);
    connect(resourceHandler, &ResourceHandler::sendTestList, compare, &ComparePage::onTestListReceived);
    connect(resourceHandler, &ResourceHandler::sendResultHistoryEntries, results,
            &ResultsPage::onResultHistoryEntriesReceived);
    connect(info, &InfoPage::sendLocalSystemInfo, networkManager, &NetworkManager::onLocalSystemInfoReceived);
    connect(info, &InfoPage::sendDeviceName, networkManager, &NetworkManager::onDeviceNameReceived);
    connect(info, &InfoPage::sendUpdatedConfigs, home, &HomePage::onConfigsUpdated);
    connect(info, &InfoPage::sendUpdatedConfigs, resourceHandler, &ResourceHandler::onConfigsUpdated);
    connect(info, &InfoPage::sendMaxGL, benchmark, &BenchmarkPage::onMaxGLReceived);
    connect(info, &InfoPage::sendMaxGL, home, &HomePage::onMaxGLReceived);
    connect(networkManager, &NetworkManager::sendSystemInfoUpdate, info,
            &InfoPage::onSystemInfoUpdateReceived);
    connect(results, &ResultsPage::sendBestResults, compare, &ComparePage::onResultsReceived);
    connect(results, &ResultsPage::sendBestConfigs, compare, &ComparePage::onConfigsReceived);
}

// Our stand-in for the desktop's signals: every screen's geometry and work area, and
// screens coming and going.
void MainWindow::watchScreens()
{
    // The index is looked up when the signal comes, not stored here, because it shifts as screens
    // come and go. For a screen no longer in the list it is -1, which onScreenResized() ignores.
    const auto watch = [this](QScreen* screen)
    {
        const auto resized = [this, screen] { onScreenResized(QGuiApplication::screens().indexOf(screen)); };
        connect(screen, &QScreen::geometryChanged, this, resized);
        connect(screen, &QScreen::availableGeometryChanged, this, resized);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this,
            [this, watch](QScreen* screen)
            {
                watch(screen);
                onScreenCountChanged(QGuiApplication::screens().size());
            });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this,
            [this] { onScreenCountChanged(QGuiApplication::screens().size()); });
    // The first fit is made against the primary screen, before the window shows; with no screen at
    // all the index is -1 and nothing happens.
    onScreenResized(QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen()));
}

void MainWindow::setDeviceList(const std::vector<ConfigInfo>& configs)
{
    home->setConfigs(configs);
}

// Null until the first menu click, which the constructor makes itself.
QWidget* MainWindow::currentPage() const
{
    return currentButton ? pageMap.value(currentButton) : nullptr;
}

// Also false once closeEvent() has removed the benchmark page, so callers need no test of their
// own.
bool MainWindow::isBenchmarkRunning() const
{
    return benchmark && !benchmark->isStopped();
}

void MainWindow::stopRunAsTold()
{
    if (isBenchmarkRunning())
        benchmark->stopAsTold();
}

void MainWindow::menuButtonClicked()
{
    // sender() is null when the slot is called directly instead of by a signal, and the call then
    // does nothing.
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button || !pageMap.contains(button))
        return;
    // A checkable button unchecks itself on a click.
    if (button == currentButton)
    {
        button->setChecked(true);
        return;
    }
    button->setChecked(true);
    for (QPushButton* other : menuButtons)
        if (other != button)
            other->setChecked(false);
    QPushButton* previous = currentButton;
    currentButton = button;
    // The old page leaves the layout before the new one enters, so the layout holds one page at a
    // time. removeWidget() does not delete it: it stays a hidden child of the window, ready for
    // the next click.
    if (previous)
    {
        QWidget* page = pageMap.value(previous);
        page->hide();
        ui->verticalLayout->removeWidget(page);
    }
    QWidget* page = pageMap.value(button);
    ui->verticalLayout->addWidget(page);
    page->show();
}

// Home, info and settings stay usable; just the two pages that show results are locked.
void MainWindow::setMenuButtonsEnabled(bool enabled)
{
    ui->resultsButton->setEnabled(enabled);
    ui->compareButton->setEnabled(enabled);
}

// Fits window and benchmark page to the given screen, width first and then height. A room of 1024
// by 728 gives a window of 1024 by 680, one of 1024 by 600 gives 1024 by 600, and one of 1920 by
// 1050 leaves the size alone and just centres the window. An index outside the list is ignored.
void MainWindow::onScreenResized(int screen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screen < 0 || screen >= screens.size())
        return;
    // The room the window has: the screen less the window manager's panels and its frame.
    const QSize room = usableSize(this, screens[screen]);
    const int w = room.width();
    const int h = room.height();
    // The benchmark page is gone once the window was closed.
    QWidget* page = benchmark ? static_cast<QWidget*>(benchmark) : nullptr;
    if (w < fullWidth)
    {
        // The minimum is lifted first, because Qt would hold the resize to it and the window would
        // stay wider than the room.
        setMinimumWidth(0);
        resize(w, height());
        if (page)
        {
            page->setMinimumWidth(0);
            page->resize(w, page->height());
        }
    }
    if (h < reducedHeight)
    {
        setMinimumHeight(0);
        resize(w, h);
        if (page)
        {
            page->setMinimumHeight(0);
            page->resize(w, h);
        }
    }
    else if (h <= fullHeight)
    {
        setMinimumHeight(0);
        resize(width(), reducedHeight);
        if (page)
        {
            // In this range the page keeps 680 as a firm minimum, whereas a lower room takes the
            // minimum away so that the page can shrink with the window.
            page->setMinimumHeight(reducedHeight);
            page->resize(page->width(), reducedHeight);
        }
    }
    // Centring comes last, since it depends on the size set above.
    centreInside(this, screens[screen]);
}

void MainWindow::onScreenCountChanged(int newCount)
{
    (void)newCount;
}

// Runs at each tick of the timer. The benchmark page hears of a lost connection in either case,
// but the box that leads to closing the window appears just when no run is going.
void MainWindow::checkConnection()
{
    if (isInternetConnected())
        return;
    emit connectionLost();
    // Tested after the signal, so a run that the benchmark page ended in answer to it no longer
    // counts as running.
    if (isBenchmarkRunning())
        return;
    if (showInfoBox(QStringLiteral("NoInternetDialogTitle"), QStringLiteral("NoInternetDialogBody"),
                    QStringLiteral("OK"), QMessageBox::NoIcon))
    {
        closeWithoutConfirmation = true;
        close();
    }
}

void MainWindow::onBenchmarkStarted() {}

// Undoes a full screen that came with the run: changeEvent() does not record state changes made
// during a run, so userFullScreen is still false then. A window that was full screen before the
// run stays so.
void MainWindow::onBenchmarkClosed()
{
    if (isFullScreen() && !userFullScreen)
    {
        showNormal();
        userFullScreen = false;
    }
}

void MainWindow::onBenchmarkFocusLost()
{
    showInfoBox(QStringLiteral("FocusLostTitle"), QStringLiteral("FocusLostBody"), QStringLiteral("OK"),
                QMessageBox::NoIcon);
}

void MainWindow::onBenchmarkNetworkError()
{
    showInfoBox(QStringLiteral("NoServerDialogTitle"), QStringLiteral("NoServerDialogBody"),
                QStringLiteral("OK"), QMessageBox::NoIcon);
}

void MainWindow::localize()
{
    ui->homeButton->setText(Dictionary::lookup(QStringLiteral("TabHome")));
    ui->resultsButton->setText(Dictionary::lookup(QStringLiteral("TabResults")));
    ui->compareButton->setText(Dictionary::lookup(QStringLiteral("TabCompare")));
    ui->infoButton->setText(Dictionary::lookup(QStringLiteral("TabInfo")));
    ui->settingsButton->setText(Dictionary::lookup(QStringLiteral("TabSettings")));
}

// The flag has to be set before close(), which calls closeEvent() straight away.
void MainWindow::immediateClose()
{
    closeWithoutConfirmation = true;
    close();
}

void MainWindow::showEvent(QShowEvent* event)
{
    // Starting here keeps the checks from running while the window has not been shown; on a later
    // show the three seconds begin anew.
    connectionTimer.start();
    QMainWindow::showEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closeWithoutConfirmation || EndRequest::received())
    {
        event->accept();
        return;
    }
    // A run waits for the answer: a test timed behind the question would not measure the device.
    const bool paused = benchmark && benchmark->pauseRun();
    // Told to end meanwhile, the box says "No" and the program leaves all the same: it quits.
    if (!showMessageBox(QStringLiteral("Close"), QStringLiteral("ConfirmDialogBody"), QStringLiteral("Yes"),
                        QStringLiteral("No"), QMessageBox::NoIcon) &&
        !EndRequest::received())
    {
        event->ignore();
        // Resumed just when this call paused it: with no run to pause, there is nothing to set
        // going again.
        if (paused)
            benchmark->resumeRun();
        return;
    }
    // The pointer is cleared at once, while deleteLater() puts the deletion off until the event
    // loop runs again. Later resizes, connection checks and a second close then see null instead
    // of a page about to go.
    if (benchmark)
    {
        benchmark->close();
        benchmark->deleteLater();
        benchmark = nullptr;
    }
    event->accept();
}

// On the press: a release alone may end a press another window took (a window manager's menu
// closed with Escape). A held key asks once.
void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // During a run Escape is passed on to the base class and does not close the window.
    if (event->key() == Qt::Key_Escape && !isBenchmarkRunning())
    {
        if (!event->isAutoRepeat())
            close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::changeEvent(QEvent* event)
{
    // Records the state outside a run, as onBenchmarkClosed() needs to know whether full screen
    // was there without the benchmark.
    if (event->type() == QEvent::WindowStateChange && !isBenchmarkRunning())
        userFullScreen = isFullScreen();
    QMainWindow::changeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Reports the space left above the menu: a window of 1280 by 800 with a menu 60 high sends
    // 1280 by 740.
    emit resized(QSize(width(), height() - ui->menu->height()));
}

} // namespace QtUI
