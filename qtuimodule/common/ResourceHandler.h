/*
 * Declares the object through which the host finds its files, its tests and its past results. The
 * constructor sets up folders and dictionary, initialize() then fetches the managers and loads the
 * history, and loadTestList() announces the tests by signal. A run begins with startSession();
 * storeTestResult() counts the results down and saves the session at the last one, which reloads
 * the history and emits its keys. The folder members are set once during construction, and
 * everything after relies on them.
 */
#pragma once

#include "cvx/cl/DeviceConfiguration.h"
#include "testfw/TestList.h"
#include "testfw/TestResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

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
// their synchronised copies.
class ResourceHandler : public QObject
{
    Q_OBJECT

public:
    // The folders follow from where the program file lies; the dictionary is fed at
    // once, in the language of the locale (by default the system's).
    ResourceHandler(const QString& applicationFilePath, Dictionary* dictionary, const QString& locale = QString());

    // Made on first use by HostManagers; null after its shutdown().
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
    void setEulaAccepted();
    void setPrivacyAccepted();
    static QByteArray consentMarker(const QString& key);
    QString lastSynced() const;
    bool setLastSynced(const QString& version);

    // The folder paths have no trailing slash; withTrailingSlash() adds one where it is needed.
    QString getOutputPath() const { return outputPath; }
    QString getDataPath() const { return dataPath; }
    QString getPluginsPath() const { return pluginsPath; }
    QString getLogsPath() const { return logsPath; }
    QString getSynchronizedPath() const { return synchronizedPath; }
    QString getConfigPath() const { return configPath; }
    QString getLocalizationPath() const { return localizationPath; }
    QString getResultsPath() const { return resultsPath; }
    QString getSessionDateFormat() const { return sessionDateFormat; }
    QString getDisplayDateFormat() const { return displayDateFormat; }
    QString getTestListFileName() const { return testListFileName; }

    static QString withTrailingSlash(const QString& path);
    QDateTime applicationTimestamp() const;
    static QString maskHomePath(const QString& text);
    static std::string maskHomePathStd(const std::string& text);
    static bool readTextFile(const QString& path, QString& output);
    static bool removeFileIfExists(const QString& path);

    // Result sessions and their history.
    void startSession(int expectedResults);
    // Each call counts as one arrival, also when the id is refused or the text does not parse.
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

public slots:
    // Keeps a copy of the list, whose names are written beside the results at the next save.
    void onConfigsUpdated(const std::vector<ConfigInfo>& configs);

private:
    void setUpFolders(const QString& applicationFilePath);
    bool isNewerThanProgram(const QString& path) const;
    void addDictionaryFile(const QString& name);
    void overlayOlderDictionaryFiles(const QStringList& files);
    void addResourceDictionary();
    bool readLocalTestList(QString& text, QString& source);
    void keepTestList(const tfw::TestList& parsed);
    bool writeSessionFiles();
    void addHistoryFolder(const QString& folderName);

    // Not owned. Must not be null, as the constructor uses it at once.
    Dictionary* dictionary;
    const QString localeName;
    // Both stay null until initialize().
    NetworkManager* network = nullptr;
    DatabaseManager* database = nullptr;

    // Kept for its modification time, against which local copies are judged.
    QString applicationFile;
    QString configPath;
    QString dataPath;
    QString pluginsPath;
    QString outputPath;
    QString localizationPath;
    QString synchronizedPath;
    QString resultsPath;
    QString logsPath;
    QString certificatePath;
    const QString sessionDateFormat;
    const QString displayDateFormat;
    QString testListFileName;

    tfw::TestList testList;
    // Position in testList by test id; the two are rebuilt together and must not be changed apart.
    std::map<std::string, size_t> testIndex;

    QString sessionPath;
    QDateTime sessionStart;
    // Results still to come in this session; reaching exactly 0 triggers the save.
    int pendingResults = -1;
    // Raw JSON by test id. A second result for the same id replaces the first.
    std::map<std::string, std::string> storedResults;
    std::vector<ConfigInfo> currentConfigs;
    // Keyed by session folder name, followed by "@@@" and the configuration's name when that is
    // known.
    std::map<std::string, tfw::TestResultList> resultHistory;
};

} // namespace QtUI
