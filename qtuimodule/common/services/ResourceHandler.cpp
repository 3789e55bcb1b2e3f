#include "qtuimodule/common/services/ResourceHandler.h"

#include "qtuimodule/common/compare/DatabaseManager.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/DictionaryLoader.h"
#include "qtuimodule/common/services/HostManagers.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/NetworkManager.h"
#include "qtuimodule/common/services/TextFiles.h"
#include "testfw/hostapp/qt/PlainName.h"
#include "testfw/hostapp/qt/PluginLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <cstdio>

// Resources compiled into a static library are registered by hand.
static void initHandlerResources()
{
    Q_INIT_RESOURCE(strings);
    Q_INIT_RESOURCE(tests);
}

namespace QtUI
{

namespace
{
const QString kTestListResource = QStringLiteral(":/test_list.json");
const QString kLastSyncedKey = QStringLiteral("lastSynced");

// Folder listing in the order the file system gives, patterns matched regardless of case.
QStringList filesMatching(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Unsorted);
}
} // namespace

ResourceHandler::ResourceHandler(const QString& applicationFilePath, Dictionary* dictionary,
                                 const QString& locale)
    : folders(applicationFilePath), dictionary(dictionary),
      localeName(locale.isEmpty() ? QLocale::system().name() : locale),
      sessionDateFormat(QStringLiteral("yyyy-MM-dd_hh-mm-ss")),
      displayDateFormat(QStringLiteral("dd MMM yyyy hh:mm:ss")),
      sessions(folders.results, sessionDateFormat,
               [this](const std::vector<std::string>& keys) { emit sendResultHistoryEntries(keys); })
{
    initHandlerResources();
    loadDictionaries();
    testListFileName = dictionary->translate(QStringLiteral("testListFile"), QStringList());
}

ResourceHandler* ResourceHandler::instance()
{
    return hostManagers().resourceHandler();
}

void ResourceHandler::initialize()
{
    logWithEcho(QStringLiteral("output: ") + maskHomePath(folders.output));
    logWithEcho(QStringLiteral("config: ") + maskHomePath(folders.config));
    logWithEcho(QStringLiteral("data: ") + maskHomePath(folders.data));
    logWithEcho(QStringLiteral("plugins: ") + maskHomePath(folders.plugins));
    network = NetworkManager::instance();
    database = DatabaseManager::instance();
    loadResultHistory();
}

bool ResourceHandler::preloadPlugins()
{
    return loadPlugins(folders.plugins) > 0;
}

QDateTime ResourceHandler::applicationTimestamp() const
{
    return folders.applicationTimestamp();
}

QString ResourceHandler::withTrailingSlash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString ResourceHandler::maskHomePath(const QString& text)
{
    return HostFolders::maskHomePath(text);
}

std::string ResourceHandler::maskHomePathStd(const std::string& text)
{
    if (text.empty())
        return text;
    return maskHomePath(QString::fromStdString(text)).toStdString();
}

bool ResourceHandler::readTextFile(const QString& path, QString& output)
{
    return QtUI::readTextFile(path, output);
}

bool ResourceHandler::removeFileIfExists(const QString& path)
{
    return QtUI::removeFileIfExists(path);
}

void ResourceHandler::loadDictionaries()
{
    DictionaryLoader(folders, *dictionary, localeName).load();
}

QString ResourceHandler::getTestDescriptor(const QString& testId)
{
    if (!isPlainName(testId.toStdString()))
    {
        logWithEcho(QStringLiteral("[Resourcehandler]: Refused test id: ") + maskHomePath(testId));
        return QString();
    }
    const QString local = folders.config + QLatin1Char('/') + testId + QStringLiteral(".json");
    const QString resource = QStringLiteral(":/") + testId + QStringLiteral(".json");
    QString text;
    if (folders.isNewerThanProgram(local))
    {
        if (readTextFile(local, text))
            return text;
        logWithEcho(QStringLiteral("[Resourcehandler]: Cannot open descriptor file: ") + maskHomePath(local) +
                    QStringLiteral("\nUsing resource version."));
    }
    if (readTextFile(resource, text))
        return text;
    logWithEcho(QStringLiteral("[Resourcehandler]: Cannot open resource descriptor file: ") +
                maskHomePath(resource));
    return QString();
}

bool ResourceHandler::readLocalTestList(QString& text, QString& source)
{
    if (!isPlainName(testListFileName.toStdString()))
    {
        logWithEcho(QStringLiteral("[Resourcehandler]: Refused test list file name: ") +
                    maskHomePath(testListFileName));
        return false;
    }
    const QString local = folders.config + QLatin1Char('/') + testListFileName;
    if (!folders.isNewerThanProgram(local))
        return false;
    if (!readTextFile(local, text))
    {
        logWithEcho(QStringLiteral("[Resourcehandler]: Cannot open file: ") + maskHomePath(local) +
                    QStringLiteral("\nUsing resource version.\n"));
        return false;
    }
    source = maskHomePath(testListFileName);
    return true;
}

void ResourceHandler::loadTestList()
{
    QString text;
    QString source;
    if (!readLocalTestList(text, source))
    {
        if (!readTextFile(kTestListResource, text))
        {
            logWithEcho(QStringLiteral("[Resourcehandler]: Cannot open test list file form resources\n"));
            return;
        }
        source = kTestListResource;
    }
    Logger::log((QStringLiteral("Testlist file: ") + source + text).toStdString(), false);

    QString listing = QStringLiteral("Files in config directory: \n");
    for (const QString& name : QDir(folders.config).entryList(QDir::Files, QDir::Unsorted))
        listing += maskHomePath(name) + QLatin1Char('\n');
    Logger::log(listing.toStdString(), false);

    tfw::TestList parsed;
    std::string error;
    if (!tfw::parseTestList(text.toStdString(), parsed, &error))
    {
        logWithEcho(QStringLiteral("[Resourcehandler]: File is not valid json: ") + source +
                    QLatin1Char('\n') + QString::fromStdString(error));
        return;
    }
    keepTestList(parsed);
    emit sendTestList(testList);
}

// Entries whose id could not safely name a file are left out.
void ResourceHandler::keepTestList(const tfw::TestList& parsed)
{
    testList.clear();
    testIndex.clear();
    for (const tfw::TestInfo& info : parsed)
    {
        if (!isPlainName(info.test_id))
        {
            logWithEcho(QStringLiteral("[Resourcehandler]: Refused test id: ") +
                        maskHomePath(QString::fromStdString(info.test_id)));
            continue;
        }
        testIndex[info.test_id] = testList.size();
        testList.push_back(info);
    }
}

tfw::TestInfo ResourceHandler::getTestInfo(const std::string& testId) const
{
    const auto it = testIndex.find(testId);
    return it == testIndex.end() ? tfw::TestInfo() : testList[it->second];
}

QString ResourceHandler::getCertificatePath()
{
    const QString path = folders.output + QLatin1Char('/') + QStringLiteral(".certificate");
    certificatePath = path;
    // Copied beside the file and renamed over it, so another instance never reads a half-written bundle.
    const QString temporary = path + QStringLiteral(".%1.tmp").arg(QCoreApplication::applicationPid());
    QFile::remove(temporary);
    if (!QFile::copy(QStringLiteral(":/Certificates.pem"), temporary))
    {
        printError(QStringLiteral("[Resourcehandler]: Cannot copy certificate."));
        return QString();
    }
    // Copies of resources come out read-only; the next start replaces the file.
    QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
    {
        QFile::remove(temporary);
        printError(QStringLiteral("[Resourcehandler]: Cannot copy certificate."));
        return QString();
    }
    return path;
}

QString ResourceHandler::findCompareSqliteFile() const
{
    const QString folder = folders.synchronized + QLatin1Char('/') + QStringLiteral("compare");
    const QStringList files = filesMatching(folder, QStringLiteral("*.sqlite"));
    return files.isEmpty() ? QString() : folder + QLatin1Char('/') + files.first();
}

QString ResourceHandler::readCompareXml() const
{
    const QString folder = folders.synchronized + QLatin1Char('/') + QStringLiteral("compare");
    const QStringList files = filesMatching(folder, QStringLiteral("*.xml"));
    if (files.isEmpty())
        return QString();
    const QString path = folder + QLatin1Char('/') + files.first();
    QString text;
    if (!readTextFile(path, text))
    {
        printError(QStringLiteral("[Resourcehandler]: Cannot read database file: ") + path);
        return QString();
    }
    return text;
}

QByteArray ResourceHandler::consentMarker(const QString& key)
{
    return ConsentMarkers::markerFor(key);
}

bool ResourceHandler::isConsentGiven(const QString& key) const
{
    return consent.isGiven(key);
}

bool ResourceHandler::isEulaAccepted() const
{
    return consent.isGiven(QStringLiteral("eula"));
}

bool ResourceHandler::isPrivacyAccepted() const
{
    return consent.isGiven(QStringLiteral("privacy"));
}

void ResourceHandler::setEulaAccepted()
{
    consent.give(QStringLiteral("eula"));
}

void ResourceHandler::setPrivacyAccepted()
{
    consent.give(QStringLiteral("privacy"));
}

QString ResourceHandler::lastSynced() const
{
    return QSettings().value(kLastSyncedKey).toString();
}

bool ResourceHandler::setLastSynced(const QString& version)
{
    QSettings settings;
    settings.setValue(kLastSyncedKey, version);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// Result sessions and their history.

void ResourceHandler::startSession(int expectedResults)
{
    sessions.start(expectedResults);
}

void ResourceHandler::storeTestResult(const std::string& testId, const std::string& resultJson)
{
    sessions.store(testId, resultJson);
}

void ResourceHandler::saveSession()
{
    sessions.save();
}

void ResourceHandler::abortSession()
{
    sessions.abort();
}

bool ResourceHandler::clearResults(bool reload)
{
    return sessions.clear(reload);
}

void ResourceHandler::loadResultHistory()
{
    sessions.loadHistory();
}

tfw::TestResultList ResourceHandler::getHistoryEntry(const std::string& key) const
{
    return sessions.historyEntry(key);
}

std::vector<std::string> ResourceHandler::getHistoryConfigurations(const std::string& key) const
{
    return sessions.historyConfigurations(key);
}

void ResourceHandler::exportCsv(const tfw::TestResultList&) {}

std::vector<std::string> ResourceHandler::readConfigurationsFile(const QString& path) const
{
    return ResultSessions::readConfigurationsFile(path);
}

bool ResourceHandler::writeConfigurationsFile(const QString& path) const
{
    return sessions.writeConfigurationsFile(path);
}

void ResourceHandler::onConfigsUpdated(const std::vector<ConfigInfo>& configs)
{
    std::vector<std::string> names;
    for (const ConfigInfo& config : configs)
        names.push_back(config.name);
    sessions.setConfigurations(std::move(names));
}

} // namespace QtUI
