/*
 * Queues requests to the product server and passes their results on as signals. Each public
 * request builds a thread object with copies of the values it needs, connects its signals and
 * hands it to enqueue(); startNetworkThread() then runs the head of the queue, and each finished()
 * brings the next one up. The queue has no lock, so requests must be asked for on the manager's
 * own thread, where finished() is delivered too.
 */
#include "qtuimodule/common/services/NetworkManager.h"

#include "platform/servlo/Services.h"
#include "qtuimodule/common/services/HostManagers.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/NetworkThreads.h"
#include "qtuimodule/common/services/ResourceHandler.h"

#include <QMetaType>
#include <chrono>

namespace QtUI
{

// Runs as a member initialiser of NetworkManager, so the library is set up before that manager can
// queue a request.
NetworkServices::NetworkServices(ResourceHandler* resourceHandler)
{
    const std::string outputPath = resourceHandler->getOutputPath().toStdString();
    networkLibrary().initialize(outputPath, outputPath, resourceHandler->getCertificatePath().toStdString(),
                                servlo::Proxy());
}

// Judged by the name the library has stored; no request is queued for it.
bool NetworkServices::isLoggedIn() const
{
    return !getStoredUserName().empty();
}

std::string NetworkServices::getStoredUserName() const
{
    return networkLibrary().getStoredUserName();
}

NetworkManager* NetworkManager::instance()
{
    return hostManagers().networkManager();
}

NetworkManager::NetworkManager(ResourceHandler* resourceHandler)
    : resourceHandler(resourceHandler), services(resourceHandler)
{
    // The threads' signals carry these types from a worker to the manager's thread. Such queued
    // delivery needs them registered by name.
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<std::vector<std::string>>("std::vector<std::string>");
}

NetworkManager::~NetworkManager()
{
    // Comes before the logout, so that waiting requests are gone and the running one has had its
    // time to end before the library is called from this thread.
    clearQueue();
    if (logoutOnExit && isLoggedIn() && !LogoutThread::logoutNow())
        Logger::log("[NetworkManager]: Cannot logout async.", true);
}

void NetworkManager::clearQueue()
{
    // A request that has not started is dropped; the running one ends within
    // the library's own time-outs, which bound this wait.
    const servlo::Timeouts timeouts = networkLibrary().timeouts();
    // The count is handed to wait() as milliseconds: connect 5000 and receive 10000 bound the wait
    // for one request at 25000.
    const auto bound = timeouts.connect + 2 * timeouts.receive;
    while (!requestQueue.isEmpty())
    {
        QThread* thread = requestQueue.takeFirst();
        // Cut before waiting, so that the end of this thread does not start the next request while
        // the queue is being emptied.
        disconnect(thread, &QThread::finished, this, &NetworkManager::startNetworkThread);
        if (thread->isRunning())
        {
            thread->quit();
            // The threads are children of the manager, so one that overruns must also lose its
            // parent, or the QObject destructor would delete it while it runs.
            if (!thread->wait(static_cast<unsigned long>(bound.count())))
            {
                // Deleting a running thread would abort the program; leave it to the process's end.
                thread->setParent(nullptr);
                Logger::log("[NetworkManager]: A request did not end in time.", true);
                continue;
            }
        }
        delete thread;
    }
}

// Only stores the values. A handshake copies them when it is asked for, so a later call here does
// not change one that is already waiting.
void NetworkManager::configure(const std::vector<std::string>& urls, const std::string& platformId,
                               const std::string& product, const std::string& version)
{
    serverUrls = urls;
    platform = platformId;
    productId = product;
    applicationVersion = version;
}

void NetworkManager::handshake()
{
    auto* thread = new HandshakeThread(this, serverUrls, platform, productId, applicationVersion, deviceName);
    connect(thread, &HandshakeThread::connected, this, &NetworkManager::onConnected);
    connect(thread, &HandshakeThread::connected, this, &NetworkManager::connected);
    connect(thread, &HandshakeThread::sendSyncUrls, this, &NetworkManager::sendSyncUrls);
    enqueue(thread);
}

// Sends the system information as it stands now; onLocalSystemInfoReceived() has to come first for
// it to hold anything.
void NetworkManager::updateSystemInfo()
{
    auto* thread = new UpdateSystemInfoThread(this, localSystemInfo);
    connect(thread, &UpdateSystemInfoThread::systemInfoDownloaded, this,
            &NetworkManager::sendSystemInfoUpdate);
    enqueue(thread);
}

void NetworkManager::login(const QString& user, const QString& secret)
{
    userName = user.toStdString();
    password = secret.toStdString();
    // The thread has its own copy, so the member can be wiped at once even if the request still
    // waits behind others.
    auto* thread = new LoginThread(this, userName, password);
    servlo::wipe(password);
    connect(thread, &LoginThread::loggedIn, this, &NetworkManager::loggedIn);
    enqueue(thread);
}

// Shares the queue with login(), so a logout asked for during a login runs after it.
void NetworkManager::logout()
{
    auto* thread = new LogoutThread(this);
    connect(thread, &LogoutThread::loggedOut, this, &NetworkManager::loggedOut);
    enqueue(thread);
}

void NetworkManager::registerUser(const QString& mail, const QString& user, const QString& secret)
{
    email = mail.toStdString();
    userName = user.toStdString();
    password = secret.toStdString();
    auto* thread = new RegisterUserThread(this, email, userName, password);
    servlo::wipe(password);
    connect(thread, &RegisterUserThread::registrationSucceeded, this, &NetworkManager::registrationSucceeded);
    enqueue(thread);
}

bool NetworkManager::isLoggedIn() const
{
    return services.isLoggedIn();
}

QString NetworkManager::getStoredUserName() const
{
    return QString::fromStdString(services.getStoredUserName());
}

void NetworkManager::onLocalSystemInfoReceived(const std::string& systemInfo)
{
    localSystemInfo = systemInfo;
}

void NetworkManager::onDeviceNameReceived(const std::string& name)
{
    deviceName = name;
}

void NetworkManager::onLogoutOnCloseToggled(bool enable)
{
    logoutOnExit = !enable;
}

// Safe to call start at once: if an earlier request is still running, startNetworkThread() leaves
// it alone and the new one waits for its finished().
void NetworkManager::enqueue(NetworkThread* thread)
{
    requestQueue.append(thread);
    connect(thread, &QThread::finished, this, &NetworkManager::startNetworkThread);
    startNetworkThread();
}

// With A running and B waiting, a call changes nothing; once A has finished, the call removes and
// deletes A and starts B. enqueue() may find A finished before its finished() is delivered. It
// then does this step itself, and a late call merely finds B running.
void NetworkManager::startNetworkThread()
{
    if (requestQueue.isEmpty())
        return;
    QThread* head = requestQueue.first();
    if (head->isFinished())
    {
        requestQueue.removeFirst();
        disconnect(head, &QThread::finished, this, &NetworkManager::startNetworkThread);
        // finished() comes from the thread's last moments; wait() lets it end fully.
        head->wait();
        delete head;
        if (requestQueue.isEmpty())
            return;
        head = requestQueue.first();
    }
    if (!head->isRunning())
        head->start(QThread::InheritPriority);
}

void NetworkManager::onConnected()
{
    isConnected = true;
}

} // namespace QtUI
