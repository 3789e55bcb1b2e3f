#include "qtuimodule/common/compare/DatabaseManager.h"

#include "qtuimodule/common/compare/DatabaseLoaderThread.h"
#include "qtuimodule/common/services/HostManagers.h"
#include "qtuimodule/common/services/ResourceHandler.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <memory>

namespace QtUI
{

DatabaseManager* DatabaseManager::instance()
{
    return hostManagers().databaseManager();
}

std::unique_ptr<DatabaseManager> DatabaseManager::create()
{
    // Qt's connection registry and driver loader must outlive the manager,
    // which closes its connection at exit: touch them before it exists.
    QSqlDatabase::drivers();
    QSqlDatabase::connectionNames();
    return std::unique_ptr<DatabaseManager>(new DatabaseManager);
}

DatabaseManager::DatabaseManager()
    : CompareDatabase(QCoreApplication::applicationName(), Statements()),
      resourceHandler(ResourceHandler::instance())
{
    registerStatementsResource();
}

DatabaseManager::~DatabaseManager()
{
    waitForLoader();
    close();
    // Also after a later switch to a downloaded file: nothing built stays behind.
    if (!builtFile.isEmpty())
        ResourceHandler::removeFileIfExists(builtFile);
}

void DatabaseManager::initFromSqlite(const QString& path)
{
    restart(FromSqlite, path);
    startLoader();
}

void DatabaseManager::initFromXml(const QString& xml)
{
    xmlText = xml;
    restart(FromXml, resourceHandler->getOutputPath() + QStringLiteral("/.sqldb"));
    // Every start builds afresh. The GUI connection may still read the old
    // file: it keeps its data until the new build has succeeded.
    ResourceHandler::removeFileIfExists(databasePath);
    builtFile = databasePath;
    startLoader();
}

void DatabaseManager::restart(Mode newMode, const QString& path)
{
    // A loader still at work would race the new one on the same file.
    waitForLoader();
    mode = newMode;
    loadStatements();
    databasePath = path;
}

void DatabaseManager::loadStatements()
{
    QString text;
    if (!ResourceHandler::readTextFile(statementsResource(), text))
    {
        logError(QStringLiteral("[DatabaseManager] Cannot open statements file."));
        return;
    }
    Statements merged = allStatements();
    const Statements sections = parseStatements(text);
    for (auto it = sections.cbegin(); it != sections.cend(); ++it)
        merged.insert(it.key(), it.value());
    setStatements(merged);
}

void DatabaseManager::startLoader()
{
    DatabaseLoadJob job;
    job.mode = mode;
    job.path = databasePath;
    job.xml = xmlText;
    job.connectionName = connectionName() + QStringLiteral("-loader-") + QString::number(++loadersStarted);
    job.hostName = QCoreApplication::applicationName();
    job.connectionErrorText = connectionErrorText();
    job.statements = allStatements();
    job.image = loadedImage = std::make_shared<QByteArray>();

    // Reports reach the manager only while their loader is the latest one; a
    // loader replaced by a later init is stale.
    const int generation = loadersStarted;
    const auto ifLatest = [this, generation](void (DatabaseManager::*slot)())
    {
        return [this, generation, slot]
        {
            if (generation == loadersStarted)
                (this->*slot)();
        };
    };
    loader = new DatabaseLoaderThread(job, this);
    connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    connect(loader, &DatabaseLoaderThread::databaseInitialized, this,
            ifLatest(&DatabaseManager::onDatabaseInitialized), Qt::QueuedConnection);
    connect(loader, &DatabaseLoaderThread::databaseInitFailed, this,
            ifLatest(&DatabaseManager::onDatabaseInitFailed), Qt::QueuedConnection);
    loader->start();
}

void DatabaseManager::waitForLoader()
{
    if (loader)
        loader->wait();
}

QString DatabaseManager::failurePrefix() const
{
    return mode == FromXml ? QStringLiteral("[DatabaseManager] from XML: ")
                           : QStringLiteral("[DatabaseManager] from Sqlite: ");
}

void DatabaseManager::onDataReceived(const QString& xml)
{
    initFromXml(xml);
}

void DatabaseManager::onDatabaseInitialized()
{
    // The GUI thread only reads, whichever way the database came: the bytes the loader read
    // and checked, or built, never the file again.
    const bool opened = loadedImage && openImage(*loadedImage) && hasCompareTables();
    loadedImage.reset();
    if (!opened)
    {
        logError(failurePrefix() + QStringLiteral("Cannot open database."));
        logError(QStringLiteral("[DatabaseManager] ") + connectionErrorText());
        emit databaseInitFailed();
        return;
    }
    loaded = true;
    emit databaseInitialized();
}

void DatabaseManager::onDatabaseInitFailed()
{
    emit databaseInitFailed();
}

QString DatabaseManager::connectionErrorText() const
{
    if (connectionName().isEmpty())
        return QStringLiteral("Connection name is empty.");
    if (databasePath.isEmpty())
        return QStringLiteral("Database file path is empty.");
    return QStringLiteral("Connection:") + connectionName() + QLatin1Char('\n') + QStringLiteral(" Path: ") +
           ResourceHandler::maskHomePath(databasePath) + QLatin1Char('\n') +
           QStringLiteral("'sqldriver' plugin is missing?");
}

} // namespace QtUI
