#pragma once

#include "qtuimodule/common/compare/CompareDatabase.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

namespace QtUI
{

class DatabaseLoaderThread;
class ResourceHandler;

// The compare database: other devices' results, opened from the synchronised
// SQLite file or built from its XML export by a loader thread. The lookups
// (inherited) run on the GUI thread's own connection, named after the
// application; each loader uses a connection of its own.
class DatabaseManager : public QObject, public CompareDatabase
{
    Q_OBJECT

public:
    enum Mode
    {
        NothingStarted = 0,
        FromSqlite = 1,
        FromXml = 2
    };

    static DatabaseManager* instance();
    ~DatabaseManager() override;

    void initFromSqlite(const QString& path);
    void initFromXml(const QString& xml);
    bool isLoaded() const { return loaded; }
    Mode currentMode() const { return mode; }
    QString databaseFilePath() const { return databasePath; }
    QString connectionErrorText() const;

public slots:
    void onDataReceived(const QString& xml);
    void onDatabaseInitialized();
    void onDatabaseInitFailed();

signals:
    void databaseInitialized();
    void databaseInitFailed();
    void compareDataLoaded();

private:
    friend class HostManagers;

    DatabaseManager();
    static std::unique_ptr<DatabaseManager> create();

    void restart(Mode newMode, const QString& path);
    void loadStatements();
    void startLoader();
    void waitForLoader();
    QString failurePrefix() const;

    ResourceHandler* resourceHandler;
    QPointer<DatabaseLoaderThread> loader;
    QString databasePath;
    bool loaded = false;
    QString xmlText;
    QString builtFile; // the file an XML start built in this process
    // What the latest loader checked or built, for the GUI thread's connection.
    std::shared_ptr<QByteArray> loadedImage;
    Mode mode = NothingStarted;
    int loadersStarted = 0;
};

} // namespace QtUI
