#include "qtuimodule/common/start/ClientEntry.h"

#include "qtuimodule/common/services/EndRequest.h"
#include "qtuimodule/common/services/InstanceLock.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/SettingsStore.h"
#include "qtuimodule/common/start/DesktopClient.h"
#include "qtuimodule/common/start/EULADialog.h"
#include "qtuimodule/common/widgets/MessageBox.h"
#include "zu/SessionBus.h"

#include <QLibrary>
#include <QString>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
std::atomic<bool> qtMessagesEnabled{false};

// The OpenCL runtime the host lists configurations through; loaded in every cycle and
// never freed.
const char* const openclLibrary = "libOpenCL.so.1";

// Qt's OpenGL widgets over GLX: the context kind the plug-ins' renderers and the OpenCL
// sharing path are written for. Chosen before any application object exists; a value the
// user set stays.
void chooseGlxIntegration()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_glx");
}

bool loadOpenCL()
{
    QLibrary library(QString::fromLatin1(openclLibrary));
    return library.load();
}

// Held from the first cycle on until the process ends, past the logger's clean-up at exit.
std::unique_ptr<QtUI::InstanceLock> outputFolderLock;

// One running client per output folder: a second start raises the running one's window,
// says so and ends before it writes anything there.
bool holdOutputFolder(const QString& output, QObject* client)
{
    if (!outputFolderLock || outputFolderLock->state() != QtUI::InstanceLock::State::Held)
        outputFolderLock = std::make_unique<QtUI::InstanceLock>(output);
    switch (outputFolderLock->state())
    {
    case QtUI::InstanceLock::State::HeldElsewhere:
        QtUI::printError(
            QStringLiteral("[DesktopClient]: Corvane is already running for the output folder ") +
            QtUI::ResourceHandler::maskHomePath(output));
        QtUI::InstanceLock::requestRaise(output);
        QtUI::showInfoBox(QStringLiteral("Corvane"), QStringLiteral("AlreadyRunningBody"),
                          QStringLiteral("Close"), QMessageBox::NoIcon);
        return false;
    case QtUI::InstanceLock::State::Unavailable:
        // As a file system without locks allows: the client runs, and a second start is not refused.
        QtUI::printError(QStringLiteral("[DesktopClient]: Cannot lock the output folder ") +
                         QtUI::ResourceHandler::maskHomePath(output) + QStringLiteral(" (") +
                         QtUI::ResourceHandler::maskHomePath(outputFolderLock->problem()) +
                         QStringLiteral("); a second client on it is not refused"));
        return true;
    case QtUI::InstanceLock::State::Refused:
        QtUI::printError(QStringLiteral("[DesktopClient]: Cannot lock the output folder ") +
                         QtUI::ResourceHandler::maskHomePath(output) + QStringLiteral(" (") +
                         QtUI::ResourceHandler::maskHomePath(outputFolderLock->problem()) +
                         QStringLiteral("); Corvane does not start on it"));
        QtUI::showInfoBox(QStringLiteral("Corvane"), QStringLiteral("OutputFolderLockRefusedBody"),
                          QStringLiteral("Close"), QMessageBox::Critical,
                          QtUI::ResourceHandler::maskHomePath(outputFolderLock->problem()));
        return false;
    case QtUI::InstanceLock::State::Held:
        outputFolderLock->answerRaiseRequests(client);
        return true;
    }
    return true;
}

// Licence first; nothing is stored when it is declined.
bool acceptLicense(QtUI::ResourceHandler* resourceHandler)
{
    if (resourceHandler->isEulaAccepted())
        return true;
    if (QtUI::EndRequest::received())
        return false;
    std::unique_ptr<QtUI::EULADialog> dialog(
        QtUI::EULADialog::createLicenseDialog(nullptr, false, Qt::WindowFlags()));
    const int result = dialog->exec();
    dialog.reset();
    if (result != QDialog::Accepted)
        return false;
    if (!resourceHandler->setEulaAccepted())
        QtUI::showSettingsNotSaved();
    return true;
}
} // namespace

void setQtMessagesEnabled(bool enabled)
{
    qtMessagesEnabled = enabled;
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    (void)context;
    if (!qtMessagesEnabled)
        return;
    const QByteArray text = message.toLocal8Bit();
    switch (type)
    {
    case QtDebugMsg:
        std::fprintf(stderr, "[QDebug]: %s\n", text.constData());
        break;
    case QtWarningMsg:
        std::fprintf(stderr, "[QWarning]: %s\n", text.constData());
        break;
    case QtCriticalMsg:
        std::fprintf(stderr, "[QCritical]: %s\n", text.constData());
        break;
    case QtFatalMsg:
        std::fprintf(stderr, "[QFatal]: %s\n", text.constData());
        std::abort();
    default:
        break;
    }
}

namespace QtUI
{

int runClientCycle(int& argc, char** argv)
{
    // For the whole process, before its first application object.
    zu::leaveNoSessionBusLaunched();
    EndRequest::listen();
    auto client = std::make_unique<DesktopClient>(argc, argv);
    DesktopClient::setApplicationName(QStringLiteral("Corvane"));
    ResourceHandler* resourceHandler = ResourceHandler::instance();
    if (!holdOutputFolder(resourceHandler->getOutputPath(), client.get()))
        return 0;
    SettingsStore::removeLeftovers();
    if (!loadOpenCL())
    {
        showInfoBox(QStringLiteral("Corvane"), QStringLiteral("CannotLoadOpenCLBody"),
                    QStringLiteral("Close"), QMessageBox::Critical);
        return 0;
    }
    int result = 0;
    // Told to end during a step, the cycle goes no further; the program then ends as after a quit.
    if (acceptLicense(resourceHandler) && client->init() && !EndRequest::received())
        result = client->exec();
    return EndRequest::received() ? 0 : result;
}

int runDesktopClient(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-qtmessages") == 0)
            setQtMessagesEnabled(true);
    qInstallMessageHandler(qtMessageHandler);
    chooseGlxIntegration();
    int result = 0;
    do
    {
        result = runClientCycle(argc, argv);
    } while (result == restartExitCode);
    return result;
}

} // namespace QtUI
