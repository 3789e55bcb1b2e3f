/*
 * Keeps a folder to one running client through an exclusive lock on a file in it, and lets a
 * refused second start bring the first one's windows forward. The constructor tries the lock and
 * sorts the result into a State; answerRaiseRequests() acts only in the holder, and requestRaise()
 * is its counterpart in the refused process. Both derive the same local socket name from the
 * folder, so nothing has to be handed over between them. The static questions about a folder go
 * through holderOfFolder(), which tells this process's own hold from another's.
 */
#include "qtuimodule/common/services/InstanceLock.h"

#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/UserFiles.h"
#include "zu/FileLock.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>
#include <chrono>

namespace QtUI
{

namespace
{
const char* const lockFileName = "corvane_client.lock";
constexpr int raiseRequestTimeoutMs = 1000;

QString canonicalFolder(const QString& folder)
{
    // canonicalPath() is empty for a folder that does not exist; the cleaned absolute path then
    // stands in. Where the folder exists, a path through a symbolic link and the direct one give
    // the same text, and so the same socket name.
    const QString canonical = QDir(folder).canonicalPath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

// A socket of the user's temporary folder per output folder; the path itself may be longer
// than a socket address allows.
QString raiseSocketName(const QString& folder)
{
    // The digest only shortens the path: 32 hex digits after the 8 characters of the prefix make a
    // name of 40 characters, however deep the folder lies.
    const QByteArray digest =
        QCryptographicHash::hash(canonicalFolder(folder).toUtf8(), QCryptographicHash::Md5).toHex();
    return QStringLiteral("corvane-") + QString::fromLatin1(digest);
}

// The modal box or dialog last, so it ends in front of the window it belongs to.
void raiseWindows()
{
    QWidget* modal = QApplication::activeModalWidget();
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && widget != modal && (type == Qt::Window || type == Qt::Dialog))
            windows << widget;
    }
    if (modal && modal->isVisible())
        windows << modal;
    for (QWidget* window : windows)
    {
        // Clears only the minimized bit, so a maximized window comes back maximized.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
    }
}
} // namespace

// The lock is built from lockedFolder, so that member has to stay declared before it in the class.
InstanceLock::InstanceLock(const QString& folder)
    : lockedFolder(canonicalFolder(folder)),
      lock(HostFolder(lockedFolder).dataFolder(), lockFileName, zu::LockKind::EXCLUSIVE,
           {std::chrono::milliseconds(0), {}, {}, {}}, zu::LockFileLife::KEPT)
{
    if (!lock)
    {
        const zu::Confinement refusal = lock.refusal();
        // BUSY is looked at first and is the ordinary second start. A link or a non-regular file
        // at the lock's name is Refused; whatever remains, such as NO_LOCKS, is Unavailable.
        current = lock.state().outcome == zu::LockTry::BUSY ? State::HeldElsewhere
                  : refusal == zu::Confinement::LINKED_NAME || refusal == zu::Confinement::NOT_REGULAR_FILE
                      ? State::Refused
                      : State::Unavailable;
        if (current != State::HeldElsewhere)
            why = lockFilePath(lockedFolder) + QStringLiteral(": ") +
                  QString::fromLocal8Bit(lock.reason().c_str());
        noLocks = lock.state().outcome == zu::LockTry::NO_LOCKS;
        lock.release();
        return;
    }
    current = State::Held;
}

InstanceLock::~InstanceLock() = default;

QString InstanceLock::lockFilePath(const QString& folder)
{
    return folder + QLatin1Char('/') + QLatin1String(lockFileName);
}

namespace
{
enum class Holder
{
    NONE,
    THIS_PROCESS,
    ANOTHER,
};

// Asks for a shared lock, which an exclusive holder blocks but another probe does not. NONE also
// covers a lock file that cannot be opened and a lock that fails for a reason other than BUSY.
Holder holderOfFolder(const QString& folder)
{
    zu::ConfinedFile probe = zu::openConfined(HostFolder(canonicalFolder(folder)).dataFolder(), lockFileName);
    if (probe.outcome != zu::Confinement::OPENED)
        return Holder::NONE;
    // A lock this process holds through its own descriptor blocks the probe too: the locks this
    // process holds tell the two apart, never an id written in the file, which a process in another
    // pid namespace may share.
    const zu::LockTry lock = zu::tryLock(probe.descriptor.get(), zu::LockKind::SHARED);
    if (lock)
    {
        zu::unlock(probe.descriptor.get());
        return Holder::NONE;
    }
    if (lock.outcome != zu::LockTry::BUSY)
        return Holder::NONE;
    return zu::heldByThisProcess(probe.descriptor.get()) ? Holder::THIS_PROCESS : Holder::ANOTHER;
}
} // namespace

bool InstanceLock::isHeldElsewhere(const QString& folder)
{
    return holderOfFolder(folder) == Holder::ANOTHER;
}

bool InstanceLock::whileNoOtherHolds(const QString& folder, const std::function<void()>& work)
{
    // Lives until the function returns, so a lock taken here covers the whole of work().
    const InstanceLock taken(folder);
    // Busy through this process's own hold.
    const bool noOther =
        taken.state() == State::Held || taken.noLocks ||
        (taken.state() == State::HeldElsewhere && holderOfFolder(folder) == Holder::THIS_PROCESS);
    if (noOther)
        work();
    return noOther;
}

void InstanceLock::answerRaiseRequests(QObject* owner) const
{
    if (current != State::Held)
        return;
    auto* server = new QLocalServer(owner);
    // Has to be set before listen() to take effect; it limits the socket to the user running this
    // process.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = raiseSocketName(lockedFolder);
    // Holding the lock, any socket of that name is left over from an earlier run.
    QLocalServer::removeServer(name);
    // Without the socket the client still runs and still holds its lock; a second start is refused
    // as before but gets no answer.
    if (!server->listen(name))
    {
        printError(QStringLiteral("[InstanceLock]: Cannot listen for a second start: ") +
                   server->errorString());
        return;
    }
    // The server is also the context object, so the connection goes when the owner deletes it and
    // the captured pointer is not used afterwards.
    QObject::connect(server, &QLocalServer::newConnection, server,
                     [server]
                     {
                         // One signal may stand for several waiting connections, so they are
                         // drained until none is left. The connection itself is the request: no
                         // data is read.
                         while (QLocalSocket* socket = server->nextPendingConnection())
                         {
                             socket->disconnectFromServer();
                             socket->deleteLater();
                         }
                         Logger::log("[DesktopClient] A second start was refused; this window is raised.",
                                     true);
                         raiseWindows();
                     });
}

// True means that the connection was made, not that the windows are already in front. The wait
// blocks the caller for at most raiseRequestTimeoutMs.
bool InstanceLock::requestRaise(const QString& folder)
{
    QLocalSocket socket;
    socket.connectToServer(raiseSocketName(folder));
    if (!socket.waitForConnected(raiseRequestTimeoutMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

} // namespace QtUI
