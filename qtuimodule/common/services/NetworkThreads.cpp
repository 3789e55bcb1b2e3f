/*
 * Carries out the server requests, one blocking library call in each run(). The constructors copy
 * the input on the manager's thread, so the worker does not read the manager's fields; the outcome
 * is logged and then leaves as a success signal or as networkError(). Thread objects belong to the
 * manager, which starts and deletes them.
 */
#include "qtuimodule/common/services/NetworkThreads.h"

#include "platform/servlo/Services.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/NetworkManager.h"

#include <QLocale>
#include <QString>

namespace QtUI
{

namespace
{

// Binds the reference only; the library gets its folders and certificates later, when
// NetworkServices is constructed.
servlo::Services& library = servlo::Services::instance();

} // namespace

servlo::Services& networkLibrary()
{
    return library;
}

// The manager becomes the parent, so the object must be created on the manager's thread. run()
// works on another one, which makes the relayed signals queued.
NetworkThread::NetworkThread(NetworkManager* manager) : QThread(manager)
{
    connect(this, &NetworkThread::networkError, manager, &NetworkManager::networkError);
}

// Static, so that logoutNow() can report without a thread object. It runs on whichever thread made
// the library call.
void NetworkThread::logStatus(const char* threadName, const servlo::Status& status)
{
    const QString line =
        status.good() ? QStringLiteral("[%1]: %2").arg(QLatin1String(threadName), QStringLiteral("Success"))
                      : QStringLiteral("[%1]: %2 %3, code %4")
                            .arg(QLatin1String(threadName), QStringLiteral("Failed"),
                                 QString::fromStdString(status.toString()))
                            .arg(status.code);
    Logger::log(line.toStdString(), true);
}

void NetworkThread::emitFailure(const servlo::Status& status)
{
    emit networkError(static_cast<int>(status.code), status.toString());
}

HandshakeThread::HandshakeThread(NetworkManager* manager, std::vector<std::string> serverUrls,
                                 std::string platform, std::string productId, std::string applicationVersion,
                                 std::string deviceName)
    : NetworkThread(manager), serverUrls(std::move(serverUrls)), platform(std::move(platform)),
      productId(std::move(productId)), applicationVersion(std::move(applicationVersion)),
      deviceName(std::move(deviceName))
{
}

void HandshakeThread::run()
{
    // front() on an empty list is undefined, so only the log line is skipped; the handshake is
    // still tried.
    if (!serverUrls.empty())
        Logger::log("[HandshakeThread]: connecting to " + serverUrls.front(), true);
    std::string serverVersion;
    std::string serverMessage;
    std::vector<std::string> syncUrls;
    const servlo::Status status =
        library.handshake(serverUrls, platform, productId, applicationVersion, deviceName,
                          QLocale::system().name().toStdString(), serverVersion, serverMessage, syncUrls);
    logStatus("HandshakeThread", status);
    // A failed handshake announces neither the connection nor the synchronisation addresses.
    if (status.error())
    {
        emitFailure(status);
        return;
    }
    // Emitted first, so the manager relays the connection before the addresses that came with it.
    emit connected();
    emit sendSyncUrls(syncUrls);
}

LoginThread::LoginThread(NetworkManager* manager, std::string userName, std::string password)
    : NetworkThread(manager), userName(std::move(userName)), password(std::move(password))
{
}

// Covers a request dropped from the queue before it ran, whose password run() never got to wipe.
LoginThread::~LoginThread()
{
    servlo::wipe(password);
}

void LoginThread::run()
{
    servlo::Status status;
    {
        // The inner block ends the credentials' life as soon as the call returns, before anything
        // is logged or emitted. status is declared outside it to carry the result on.
        const servlo::Credentials credentials(userName, password);
        servlo::wipe(password);
        status = library.login(credentials);
    }
    logStatus("LoginThread", status);
    if (status.good())
        emit loggedIn();
    else
        emitFailure(status);
}

LogoutThread::LogoutThread(NetworkManager* manager) : NetworkThread(manager) {}

// Blocks the caller and returns the result instead of emitting it, as the manager calling it is
// already being destroyed and could not relay a signal.
bool LogoutThread::logoutNow()
{
    const servlo::Status status = library.logout();
    logStatus("LogoutThread", status);
    return status.good();
}

void LogoutThread::run()
{
    const servlo::Status status = library.logout();
    logStatus("LogoutThread", status);
    if (status.good())
        emit loggedOut();
    else
        emitFailure(status);
}

RegisterUserThread::RegisterUserThread(NetworkManager* manager, std::string email, std::string userName,
                                       std::string password)
    : NetworkThread(manager), email(std::move(email)), userName(std::move(userName)),
      password(std::move(password))
{
}

// As with a login, a registration that never started still holds its password here.
RegisterUserThread::~RegisterUserThread()
{
    servlo::wipe(password);
}

// Success announces the registration alone; no loggedIn() follows from here. The mail address
// travels beside the credentials, not in them.
void RegisterUserThread::run()
{
    servlo::Status status;
    {
        const servlo::Credentials credentials(userName, password);
        servlo::wipe(password);
        status = library.registerUser(email, credentials);
    }
    logStatus("RegisterUserThread", status);
    if (status.good())
        emit registrationSucceeded();
    else
        emitFailure(status);
}

UpdateSystemInfoThread::UpdateSystemInfoThread(NetworkManager* manager, std::string localSystemInfo)
    : NetworkThread(manager), localSystemInfo(std::move(localSystemInfo))
{
}

// Sends the local information and receives the server's in the same call. The text is copied for
// the queued signal, so the local string may go when run() ends.
void UpdateSystemInfoThread::run()
{
    std::string serverInfo;
    const servlo::Status status = library.getDeviceInfo(localSystemInfo, serverInfo);
    logStatus("UpdateSystemInfoThread", status);
    if (status.good())
        emit systemInfoDownloaded(serverInfo);
    else
        emitFailure(status);
}

} // namespace QtUI
