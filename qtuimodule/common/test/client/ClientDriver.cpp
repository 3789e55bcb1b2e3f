/*
 * Drives a Qt program's windows from inside its own process, so a test can let the program build
 * its application and run. A routine registered with Qt runs as each application object is
 * constructed and starts a polling timer on the live driver. Each tick answers a newly shown modal
 * box or hands a newly shown main window to the test's callback, recording what it saw. The driver
 * must exist before the application does. The free functions at the end read results back and
 * prepare a bundle to run on.
 */
#include "qtuimodule/common/test/client/ClientDriver.h"

#include "qtuimodule/common/home/HomePage.h"
#include "qtuimodule/common/home/TestWidget.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/start/MainWindow.h"
#include "qtuimodule/common/test/gui/GuiTest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>

namespace
{
// Qt's pre-routines are plain functions without arguments, so the routine can reach the driver
// only through this pointer.
ClientDriver* current = nullptr;

constexpr int pollMs = 50;

void startDriving()
{
    // The routine stays registered for the life of the process, so an application built after the
    // driver is gone finds null here.
    if (current)
        current->startCycle();
}
} // namespace

ClientDriver::ClientDriver()
{
    current = this;
    // The static registers the routine once per process; registering per driver would start
    // several timers for one application.
    static const bool registered = []
    {
        qAddPreRoutine(startDriving);
        return true;
    }();
    (void)registered;
}

ClientDriver::~ClientDriver()
{
    current = nullptr;
}

// Builds the same "title | body" form that poll() records, so the two can be compared directly.
QString ClientDriver::box(const QString& titleKey, const QString& body)
{
    return QtUI::Dictionary::lookup(titleKey) + QStringLiteral(" | ") + body;
}

// However long a cycle takes on a loaded machine (a first run compiles on an empty kernel cache):
// the case's watchdog (guitest::untilTheProgramEnds) ends one that hangs, and each box answered is
// told meanwhile.
void ClientDriver::startCycle()
{
    ++cycles;
    // Owned by the application, the timer ends with its cycle and the next application gets a new
    // one.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [this] { poll(); });
    timer->start(pollMs);
}

void ClientDriver::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible() && !modal->property("driven").toBool())
    {
        // Marked before the click, so later ticks don't record or answer the same box again while
        // it is still open.
        modal->setProperty("driven", true);
        const auto* messageBox = qobject_cast<QMessageBox*>(modal);
        shown << modal->windowTitle() + QStringLiteral(" | ") + (messageBox ? messageBox->text() : QString());
        std::fprintf(stderr, "[ClientDriver] answering %s\n", qPrintable(shown.last()));
        if (onBox)
            onBox(modal);
        QString button = QStringLiteral("acceptButton");
        // Without a matching title the accept button is used; if several entries match, the last
        // one wins.
        for (const auto& [titleKey, name] : answers)
            if (QtUI::Dictionary::lookup(titleKey) == modal->windowTitle())
                button = name;
        if (auto* target = modal->findChild<QPushButton*>(button))
            QTest::mouseClick(target, Qt::LeftButton);
        return;
    }
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
        auto* window = qobject_cast<QtUI::MainWindow*>(widget);
        if (!window || !window->isVisible() || window->property("driven").toBool())
            continue;
        window->setProperty("driven", true);
        ++mainWindowsShown;
        // Outside this timer's own call: a timer does not fire again while its call runs,
        // and the test's steps may open boxes this timer has to answer.
        if (onMainWindow)
            QTimer::singleShot(0, window, [this, window] { onMainWindow(window); });
    }
}

// Returns -1 if no row appears in time, so 0 means that rows exist but none has the status.
int rowsWithStatus(QtUI::MainWindow* window, const char* statusKey)
{
    const QString status = QtUI::Dictionary::lookup(QString::fromLatin1(statusKey));
    if (!QTest::qWaitFor([&] { return !window->homePage()->findChildren<TestWidget*>().isEmpty(); },
                         guitest::windowWaitMs))
        return -1;
    int count = 0;
    for (TestWidget* row : window->homePage()->findChildren<TestWidget*>())
    {
        if (row->findChild<QLabel*>(QStringLiteral("incompatibleLabel"))->text() == status)
            ++count;
    }
    return count;
}

// Files that can't be opened are skipped, and no logs give an empty string.
QString logText()
{
    QString text;
    const QDir logs(QtUI::ResourceHandler::instance()->getLogsPath());
    for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files))
    {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

std::string leanBundleCopy(const std::string& bundle, const std::string& folder)
{
    namespace fs = std::filesystem;
    const fs::path from = bundle;
    const fs::path to = folder;
    const fs::path dataSet = "data/cvx/media/desktop/qxe_benchmarkdata";
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it)
    {
        const fs::path relative = it->path().lexically_relative(from);
        // Keeps the iterator from descending, so nothing below the data set is linked.
        if (relative == dataSet)
            it.disable_recursion_pending();
        else if (it->is_regular_file())
        {
            // Directories are made only for files, so empty ones don't reach the copy.
            fs::create_directories((to / relative).parent_path());
            std::error_code otherFileSystem;
            fs::create_hard_link(it->path(), to / relative, otherFileSystem);
            // Hard links can't cross file systems, hence the real copy; a linked file shares its
            // content with the original.
            if (otherFileSystem)
                fs::copy_file(it->path(), to / relative);
        }
    }
    return to.string();
}
