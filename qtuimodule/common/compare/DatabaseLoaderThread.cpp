#include "qtuimodule/common/compare/DatabaseLoaderThread.h"

#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/UserFiles.h"

#include <QFileInfo>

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
    // The file comes from the server: read once, checked, and never written. A file that is no
    // compare database fails like one that cannot be read.
    QByteArray bytes;
    if (!readDatabaseFile(bytes) || !database.openImage(bytes) || !database.hasCompareTables())
    {
        logFailure(QStringLiteral("from Sqlite: Cannot open database."));
        return false;
    }
    database.close();
    *job.image = bytes;
    return true;
}

bool DatabaseLoaderThread::readDatabaseFile(QByteArray& bytes) const
{
    const QFileInfo file(job.path);
    const FileRead read = readFile(HostFolder(file.absolutePath()), file.fileName(),
                                   FileBounds::compareDatabase, FileOwner::BUNDLE);
    if (read.outcome != FileRead::READ && read.outcome != FileRead::MISSING)
        CompareDatabase::logError(QStringLiteral("[DatabaseManager] Cannot read ") +
                                  HostFolders::maskHomePath(job.path) + QStringLiteral(": ") + read.reason);
    bytes = read.bytes;
    return read.outcome == FileRead::READ;
}

bool DatabaseLoaderThread::buildFromXml(CompareDatabase& database)
{
    if (!database.isDriverValid())
    {
        logFailure(QStringLiteral("from XML: Database not valid."));
        return false;
    }
    database.setHostName(job.hostName);
    if (!database.openEmpty())
    {
        logFailure(QStringLiteral("from XML: Cannot open database."));
        return false;
    }
    // A failing script is logged; the import still runs and the check below
    // tells whether the tables are there.
    database.executeScript(database.statement(QStringLiteral("create_tables")));
    if (!database.importXml(job.xml))
        return false;
    const QByteArray built = database.hasCompareTables() ? database.image() : QByteArray();
    database.close();
    if (built.isEmpty())
    {
        logFailure(QStringLiteral("from XML: Cannot open database."));
        return false;
    }
    if (!writeBuiltFile(built))
        return false;
    *job.image = built;
    return true;
}

// The database built is kept as its file, written whole.
bool DatabaseLoaderThread::writeBuiltFile(const QByteArray& bytes) const
{
    const QFileInfo file(job.path);
    QString reason;
    if (writeFile(HostFolder(file.absolutePath()), file.fileName(), bytes, &reason))
        return true;
    logFailure(QStringLiteral("from XML: Cannot write database: ") + reason);
    return false;
}

void DatabaseLoaderThread::logFailure(const QString& what) const
{
    CompareDatabase::logError(QStringLiteral("[DatabaseManager] ") + what);
    CompareDatabase::logError(QStringLiteral("[DatabaseManager] ") + job.connectionErrorText);
}

} // namespace QtUI
