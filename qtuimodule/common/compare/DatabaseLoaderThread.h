#pragma once

#include "qtuimodule/common/compare/CompareDatabase.h"

#include <QByteArray>
#include <QString>
#include <QThread>
#include <memory>

namespace QtUI
{

// What one loading needs, fixed by the manager on the GUI thread when it
// starts the loader, so the loader never reads the manager's changing state.
struct DatabaseLoadJob
{
    int mode = 0; // 1 open the SQLite file, 2 build it from the XML text
    QString path;
    QString xml;
    QString connectionName; // the loader's own, never the GUI thread's
    QString hostName;
    QString connectionErrorText;
    CompareDatabase::Statements statements;
    // Where the loader leaves the bytes of the database it checked or built, which the GUI
    // thread's connection then opens: the file is never opened again.
    std::shared_ptr<QByteArray> image;
};

// Opens or builds the compare database away from the GUI thread, on a
// connection of its own that it removes before it reports.
class DatabaseLoaderThread : public QThread
{
    Q_OBJECT

public:
    DatabaseLoaderThread(const DatabaseLoadJob& job, QObject* parent);

signals:
    void databaseInitialized();
    void databaseInitFailed();

protected:
    void run() override;

private:
    bool load();
    bool openFromSqlite(CompareDatabase& database);
    bool readDatabaseFile(QByteArray& bytes) const;
    bool buildFromXml(CompareDatabase& database);
    bool writeBuiltFile(const QByteArray& bytes) const;
    void logFailure(const QString& what) const;

    const DatabaseLoadJob job;
};

} // namespace QtUI
