#pragma once

#include "qtuimodule/common/compare/CompareDatabase.h"

#include <QString>
#include <QThread>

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
    bool buildFromXml(CompareDatabase& database);
    void logFailure(const QString& what) const;

    const DatabaseLoadJob job;
};

} // namespace QtUI
