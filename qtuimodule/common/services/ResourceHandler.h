#pragma once

#include "cvx/cl/ConfigurationList.h"
#include "qtuimodule/common/services/ConsentMarkers.h"
#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/ResultSessions.h"
#include "testfw/TestList.h"
#include "testfw/TestResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

namespace QtUI
{

class DatabaseManager;
class Dictionary;
class NetworkManager;

// Keeper of the host's folders, of what persists between runs (settings, result
// sessions and their history) and of the choice between compiled-in resources and
// their synchronised copies. The folders, the dictionary files, the sessions and
// the consent markers each have a class of their own behind it.
class ResourceHandler : public QObject
{
    Q_OBJECT

public:
    // The folders follow from where the program file lies; the dictionary is fed at
    // once, in the language of the locale (by default the system's).
    ResourceHandler(const QString& applicationFilePath, Dictionary* dictionary,
                    const QString& locale = QString());

    static ResourceHandler* instance();

    void initialize();
    bool preloadPlugins();
    void loadDictionaries();
    void loadTestList();
    QString getTestDescriptor(const QString& testId);
    tfw::TestInfo getTestInfo(const std::string& testId) const;
    QString getCertificatePath();
    QString findCompareSqliteFile() const;
    QString readCompareXml() const;

    bool isConsentGiven(const QString& key) const;
    bool isEulaAccepted() const;
    bool isPrivacyAccepted() const;
    // Each false when the settings store could not be written: the caller tells the user.
    bool setEulaAccepted();
    bool setPrivacyAccepted();
    static QByteArray consentMarker(const QString& key);
    QString lastSynced() const;
    bool setLastSynced(const QString& version);

    QString getOutputPath() const { return folders.output; }
    QString getDataPath() const { return folders.data; }
    QString getPluginsPath() const { return folders.plugins; }
    QString getLogsPath() const { return folders.logs; }
    QString getSynchronizedPath() const { return folders.synchronized; }
    QString getConfigPath() const { return folders.config; }
    QString getLocalizationPath() const { return folders.localization; }
    QString getResultsPath() const { return folders.results; }
    QString getSessionDateFormat() const { return sessionDateFormat; }
    QString getDisplayDateFormat() const { return displayDateFormat; }
    QString getTestListFileName() const { return testListFileName; }

    static QString withTrailingSlash(const QString& path);
    QDateTime applicationTimestamp() const;
    static QString maskHomePath(const QString& text);
    static std::string maskHomePathStd(const std::string& text);
    static bool readTextFile(const QString& path, QString& output);
    // The settings store's file, as the log and a message show it.
    static QString settingsFileName();
    static bool removeFileIfExists(const QString& path);

    // Result sessions and their history.
    void startSession(int expectedResults);
    void storeTestResult(const std::string& testId, const std::string& resultJson);
    void saveSession();
    void abortSession();
    bool clearResults(bool reload);
    void loadResultHistory();
    tfw::TestResultList getHistoryEntry(const std::string& key) const;
    std::vector<std::string> getHistoryConfigurations(const std::string& key) const;
    void exportCsv(const tfw::TestResultList& results);
    std::vector<std::string> readConfigurationsFile(const QString& path) const;
    bool writeConfigurationsFile(const QString& path) const;

    NetworkManager* networkManager() const { return network; }
    DatabaseManager* databaseManager() const { return database; }

signals:
    void sendTestList(const tfw::TestList& testList);
    void sendResultHistoryEntries(const std::vector<std::string>& entries);
    // The session of a finished run could not be saved: its folder or the file in it that failed,
    // as shown to the user, and why. The run is in the history emitted just before.
    void sessionSaveFailed(const QString& path, const QString& reason);
    // A history load set something of these sessions aside (by folder name), heard before its
    // history.
    void sessionsSetAside(const QStringList& folderNames);

public slots:
    void onConfigsUpdated(const std::vector<ConfigInfo>& configs);

private:
    bool readLocalTestList(QString& text, QString& source);
    void keepTestList(const tfw::TestList& parsed);

    const HostFolders folders;
    Dictionary* dictionary;
    const QString localeName;
    const QString sessionDateFormat;
    const QString displayDateFormat;
    ConsentMarkers consent;
    ResultSessions sessions;
    NetworkManager* network = nullptr;
    DatabaseManager* database = nullptr;

    QString certificatePath;
    QString testListFileName;
    tfw::TestList testList;
    std::map<std::string, size_t> testIndex;
};

} // namespace QtUI
