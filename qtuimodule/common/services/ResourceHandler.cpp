/*
 * Serves the application's descriptors, certificate bundle, compare files, consent marks and
 * result sessions through one Qt object. For the test list and the test descriptors it prefers a
 * copy in the config folder that is newer than the program, and falls back to the compiled-in
 * resource. Session calls go to a ResultSessions member, whose listeners come back as this
 * object's signals. The constructor feeds the dictionary, which then supplies the test list's file
 * name; initialize fetches the managers and reads the history, and loadTestList fills the list
 * that getTestInfo searches.
 */
#include "qtuimodule/common/services/ResourceHandler.h"

#include "qtuimodule/common/compare/DatabaseManager.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/DictionaryLoader.h"
#include "qtuimodule/common/services/HostManagers.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/NetworkManager.h"
#include "qtuimodule/common/services/SettingsStore.h"
#include "qtuimodule/common/services/TextFiles.h"
#include "qtuimodule/common/services/UserFiles.h"
#include "testfw/hostapp/qt/PlainName.h"
#include "testfw/hostapp/qt/PluginLoader.h"

#include <QLocale>

// Resources compiled into a static library are registered by hand.
static void initHandlerResources()
{
    // The macro declares the resource's init function in the scope it stands in, so this function
    // has to stay outside namespace QtUI; inside it the declared name would not link.
    Q_INIT_RESOURCE(strings);
    Q_INIT_RESOURCE(tests);
}

namespace QtUI
{

namespace
{
const QString kTestListResource = QStringLiteral(":/test_list.json");
const QString kLastSyncedKey = QStringLiteral("lastSynced");

// The first of the compare folder's files with that ending (regardless of case, in the order the
// file system gives) that passes its check; a file that fails it is set aside.
QString firstCompareFile(const QString& synchronized, const QString& ending, qint64 bound)
{
    const HostFolder folder(synchronized + QStringLiteral("/compare"));
    for (const QString& name : folder.files(ending))
    {
        const FileRead checked = checkFile(folder, name, bound);
        if (checked.outcome == FileRead::READ)
            return folder.pathOf(name);
        // Only a refused file is set aside. One with another outcome, such as a file gone since
        // the listing, is passed over without a trace.
        if (checked.outcome == FileRead::REFUSED)
            skipBrokenFile(folder, name, checked.reason);
    }
    return QString();
}
} // namespace

ResourceHandler::ResourceHandler(const QString& applicationFilePath, Dictionary* dictionary,
                                 const QString& locale)
    : folders(applicationFilePath), dictionary(dictionary),
      localeName(locale.isEmpty() ? QLocale::system().name() : locale),
      sessionDateFormat(QStringLiteral("yyyy-MM-dd_hh-mm-ss")),
      displayDateFormat(QStringLiteral("dd MMM yyyy hh:mm:ss")),
      sessions(
          folders.results, sessionDateFormat,
          [this](const std::vector<std::string>& keys) { emit sendResultHistoryEntries(keys); },
          [this](const QString& file, const QString& reason) { emit sessionSaveFailed(file, reason); },
          [this](const QStringList& folderNames) { emit sessionsSetAside(folderNames); })
{
    initHandlerResources();
    loadDictionaries();
    // The name comes out of the dictionary, so this must follow loadDictionaries. It is checked
    // later, in readLocalTestList, before it becomes part of a path.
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
    // Until here networkManager() and databaseManager() return null.
    network = NetworkManager::instance();
    database = DatabaseManager::instance();
    sessions.removeLeftovers();
    // Emits sendResultHistoryEntries before it returns, so a receiver must be connected before
    // initialize is called to hear the first history.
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

// "/data" becomes "/data/", and a path that already ends in a slash comes back unchanged. An empty
// path becomes "/".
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
    // The qualifier is needed: the unqualified name would find this member first and call itself
    // without end. The same holds for removeFileIfExists.
    return QtUI::readTextFile(path, output);
}

QString ResourceHandler::settingsFileName()
{
    return maskHomePath(SettingsStore::filePath());
}

bool ResourceHandler::removeFileIfExists(const QString& path)
{
    return QtUI::removeFileIfExists(path);
}

void ResourceHandler::loadDictionaries()
{
    DictionaryLoader(folders, *dictionary, localeName).load();
}

// Looks for the id "abc" as abc.json in the config folder, then as :/abc.json in the resources.
// The id becomes part of a path, so it must be a plain name before either is tried. An empty
// string means it was refused or neither could be read.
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

// False sends loadTestList to the resource version. A local list that is not newer than the
// program is passed over without a log line, since that is an ordinary case; source is set only on
// success.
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
    for (const QString& name : HostFolder(folders.config).files())
        listing += maskHomePath(name) + QLatin1Char('\n');
    Logger::log(listing.toStdString(), false);

    // Parsed into a local, so a text that does not parse leaves the previous testList and
    // testIndex in place, and no signal is sent.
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
        // The size before push_back is the position the entry is about to get. Refused entries
        // therefore leave no gap: of "a", a refused id and "c", "c" gets index 1. When an id
        // occurs twice both entries stay in the list, and the index points to the later one.
        testIndex[info.test_id] = testList.size();
        testList.push_back(info);
    }
}

// An unknown id gives a default TestInfo. The stored positions hold only because keepTestList
// rebuilds list and index together; changing one alone would break this lookup.
tfw::TestInfo ResourceHandler::getTestInfo(const std::string& testId) const
{
    const auto it = testIndex.find(testId);
    return it == testIndex.end() ? tfw::TestInfo() : testList[it->second];
}

QString ResourceHandler::getCertificatePath()
{
    const QString name = QStringLiteral(".certificate");
    const HostFolder output(folders.output);
    certificatePath = output.pathOf(name);
    QByteArray bundle;
    // Written whole, so another instance never reads a half-written bundle.
    QString reason;
    // The write is attempted only once the resource has been read, so a failed read is reported
    // with an empty reason.
    if (!readResource(QStringLiteral(":/Certificates.pem"), bundle) ||
        !writeFile(output, name, bundle, &reason))
    {
        printError(QStringLiteral("[Resourcehandler]: Cannot copy certificate. ") + reason);
        return QString();
    }
    return certificatePath;
}

QString ResourceHandler::findCompareSqliteFile() const
{
    return firstCompareFile(folders.synchronized, QStringLiteral(".sqlite"), FileBounds::compareDatabase);
}

QString ResourceHandler::readCompareXml() const
{
    const QString path =
        firstCompareFile(folders.synchronized, QStringLiteral(".xml"), FileBounds::compareXml);
    if (path.isEmpty())
        return QString();
    QString text;
    // firstCompareFile hands back only a path, so the file is opened a second time under the same
    // bound. That can still fail if the file changed or went away in between; an absent file, by
    // contrast, gives an empty string without an error message.
    if (!QtUI::readTextFile(path, text, FileBounds::compareXml))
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
    // The key must match the one setEulaAccepted gives, or an accepted text would be asked for
    // again; the privacy pair depends on its own key in the same way.
    return consent.isGiven(QStringLiteral("eula"));
}

bool ResourceHandler::isPrivacyAccepted() const
{
    return consent.isGiven(QStringLiteral("privacy"));
}

bool ResourceHandler::setEulaAccepted()
{
    return consent.give(QStringLiteral("eula"));
}

bool ResourceHandler::setPrivacyAccepted()
{
    return consent.give(QStringLiteral("privacy"));
}

QString ResourceHandler::lastSynced() const
{
    return SettingsStore::value(kLastSyncedKey).toString();
}

bool ResourceHandler::setLastSynced(const QString& version)
{
    return SettingsStore::setValue(kLastSyncedKey, version);
}

// Result sessions and their history.

void ResourceHandler::startSession(int expectedResults)
{
    // Drops results still held from an earlier session and sets the count that storeTestResult
    // runs down.
    sessions.start(expectedResults);
}

// Every call counts, even one whose id is refused or whose JSON does not parse. With 3 results
// expected, the third call saves the session by itself.
void ResourceHandler::storeTestResult(const std::string& testId, const std::string& resultJson)
{
    sessions.store(testId, resultJson);
}

// Saves what has arrived without waiting for the count. With no session open, as after an abort or
// a successful save, it only logs.
void ResourceHandler::saveSession()
{
    sessions.save();
}

// Forgets the open session and its results without writing or emitting. A late result may still
// run the count down to zero, but the save then finds no session open.
void ResourceHandler::abortSession()
{
    sessions.abort();
}

// Removes the whole results folder. With reload the history is read again and emitted; without it
// the entries in memory stay as they were. When the removal fails it returns false and reloads
// nothing.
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

// Reads from disk, not from memory: the key is cut at "@@@", so "folder@@@B" reads the
// configurations file in "folder".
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
    // Order and count must be kept, because a result's configId is an index into these names: with
    // "A" and "B", configId 1 shows as "B". Leaving one out would put later results under the
    // wrong configuration.
    for (const ConfigInfo& config : configs)
        names.push_back(config.name);
    sessions.setConfigurations(std::move(names));
}

} // namespace QtUI
