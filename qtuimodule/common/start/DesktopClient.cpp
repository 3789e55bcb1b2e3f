#include "qtuimodule/common/start/DesktopClient.h"

#include "qtuimodule/common/services/EndRequest.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/NetworkManager.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/SystemProbes.h"
#include "qtuimodule/common/services/TestMode.h"
#include "qtuimodule/common/start/MainWindow.h"
#include "qtuimodule/common/start/SplashScreen.h"
#include "qtuimodule/common/widgets/MessageBox.h"

#include <QDialog>
#include <QEvent>

namespace QtUI
{

namespace
{
constexpr int versionMajor = 1;
constexpr int versionMinor = 5;
constexpr int versionPatch = 6;
const char* const serverPlatform = "windows_cl";
const char* const serverProductId = "corva20";

// Rejects each dialog as it shows, once the program ends as told: nobody is there to answer it.
class UnansweredDialogs : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QDialog*>(watched))
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        return false;
    }
};
} // namespace

DesktopClient::DesktopClient(int& argc, char** argv)
    : QApplication(argc, argv), mainWindow(nullptr), splashScreen(nullptr)
{
    // The settings store and the log live below these names.
    setOrganizationName(QStringLiteral(CORVANE_ORGANIZATION_NAME));
    setOrganizationDomain(QStringLiteral(CORVANE_ORGANIZATION_DOMAIN));
    setApplicationVersion(QStringLiteral("%1.%2.%3").arg(versionMajor).arg(versionMinor).arg(versionPatch));
    EndRequest::watch(this, [this](const QString& signal) { endAsTold(signal); });
}

DesktopClient::~DesktopClient()
{
    delete mainWindow;
    delete splashScreen;
}

void DesktopClient::createComponents()
{
    resourceHandler = ResourceHandler::instance();
    networkManager = NetworkManager::instance();
    mainWindow = new MainWindow(nullptr);
    splashScreen = new SplashScreen(mainWindow);
    splashScreen->show();
    processEvents(QEventLoop::AllEvents);
    resourceHandler->initialize();
    resourceHandler->preloadPlugins();
}

bool DesktopClient::init()
{
    createComponents();
    TestMode::instance()->configure(resourceHandler->getLogsPath().toStdString(),
                                    TestMode::Timeouts | TestMode::PowerRequests);
    const std::vector<std::string> serverUrls = {::configuredServerUrl().toStdString()};
    networkManager->configure(serverUrls, serverPlatform, serverProductId,
                              QCoreApplication::applicationVersion().toStdString());
    logWithEcho(QStringLiteral("Program started."));

    const std::vector<ConfigInfo> configs = listConfigurations();
    if (configs.empty())
    {
        showInfoBox(QStringLiteral("Corvane"), QStringLiteral("CannotLoadOpenCLBody"),
                    QStringLiteral("Close"), QMessageBox::Critical);
        return false;
    }
    mainWindow->setDeviceList(configs);
    mainWindow->setWindowTitle(QStringLiteral("Corvane ") + applicationVersion());
    return true;
}

// The steps of the user's quit: a run is stopped first, so that no answer to a question over it
// lets it go on; then the dialogs close unanswered, the windows close without their question, and
// every event loop ends, those of the dialogs on the way included.
void DesktopClient::endAsTold(const QString& signal)
{
    logWithEcho(QStringLiteral("[DesktopClient] Told to end (") + signal +
                QStringLiteral("); ending as at a quit."));
    if (mainWindow)
        mainWindow->stopRunAsTold();
    installEventFilter(new UnansweredDialogs(this));
    for (QWidget* window : topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->reject();
    if (splashScreen)
        splashScreen->close();
    if (mainWindow)
        mainWindow->immediateClose();
    quit();
}

} // namespace QtUI
