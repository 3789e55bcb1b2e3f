#include "qtuimodule/common/compare/DatabaseLoaderThread.h"

namespace QtUI
{

DatabaseLoaderThread::DatabaseLoaderThread(const DatabaseLoadJob& loadJob, QObject* parent)
    : QThread(parent), job(loadJob)
{
}

void DatabaseLoaderThread::run()
{
    // load() closes and removes the connection before the manager hears of it.
    if (load())
        emit databaseInitialized();
    else
        emit databaseInitFailed();
}

bool DatabaseLoaderThread::load()
{
    CompareDatabase database(job.connectionName, job.statements);
    if (job.mode == 2)
        return buildFromXml(database);
    return openFromSqlite(database);
}

bool DatabaseLoaderThread::openFromSqlite(CompareDatabase& database)
{
    if (!database.isDriverValid())
    {
        logFailure(QStringLiteral("from Sqlite: Database not valid."));
        return false;
    }
    // The file comes from the server: never written here. A file that is no
    // compare database fails like one that cannot be opened.
    if (!database.open(job.path, true) || !database.hasCompareTables())
    {
        logFailure(QStringLiteral("from Sqlite: Cannot open database."));
        return false;
    }
    database.close();
    return true;
}

bool DatabaseLoaderThread::buildFromXml(CompareDatabase& database)
{
    if (!database.isDriverValid())
    {
        logFailure(QStringLiteral("from XML: Database not valid."));
        return false;
    }
    database.setHostName(job.hostName);
    if (!database.open(job.path, false))
    {
        logFailure(QStringLiteral("from XML: Cannot open database."));
        return false;
    }
    // A failing script is logged; the import still runs and the check below
    // tells whether the tables are there.
    database.executeScript(database.statement(QStringLiteral("create_tables")));
    if (!database.importXml(job.xml))
        return false;
    if (!database.hasCompareTables())
    {
        logFailure(QStringLiteral("from XML: Cannot open database."));
        return false;
    }
    database.close();
    return true;
}

void DatabaseLoaderThread::logFailure(const QString& what) const
{
    CompareDatabase::logError(QStringLiteral("[DatabaseManager] ") + what);
    CompareDatabase::logError(QStringLiteral("[DatabaseManager] ") + job.connectionErrorText);
}

} // namespace QtUI
