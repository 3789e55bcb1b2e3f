/*
 * Decides where the host reads and writes, and serves texts, test lists and descriptors either
 * from the synchronised folder or from the compiled-in resources. The constructor derives the
 * folders and fills the dictionary; initialize() follows once the object can be reached through
 * HostManagers. Test lists and descriptors come from the synchronised copy only when it is newer
 * than the program file, and otherwise from the resource. Names that come from data pass
 * isPlainName() before they become part of a path. Consent and the last synchronised version are
 * kept in QSettings.
 */
#include "qtuimodule/common/ResourceHandler.h"

#include "qtuimodule/common/DatabaseManager.h"
#include "qtuimodule/common/Dictionary.h"
#include "qtuimodule/common/HostManagers.h"
#include "qtuimodule/common/Logger.h"
#include "qtuimodule/common/NetworkManager.h"
#include "testfw/hostapp/qt/PlainName.h"
#include "testfw/hostapp/qt/PluginLoader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>

// Resources compiled into a static library are registered by hand.
static void initHandlerResources()
{
    // Q_INIT_RESOURCE declares the function it calls, so it has to be used outside any namespace;
    // hence this global helper.
    Q_INIT_RESOURCE(strings);
    Q_INIT_RESOURCE(tests);
}

namespace QtUI
{

namespace
{
const QString kTestListResource = QStringLiteral(":/test_list.json");

void logWithEcho(const QString& text) { Logger::log(text.toStdString(), true); }

// Goes straight to stderr. The steps run by the constructor report this way, because the logger
// takes its folder from the resource handler, which is still being built then.
void printError(const QString& text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

QString cleaned(const QString& path) { return QDir::cleanPath(path); }

// Folder listing in the order the file system gives, patterns matched regardless of case.
QStringList filesMatching(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Unsorted);
}

// "strings_de-AT.xml" holds the language "de-AT".
QString languageOfFile(const QString& name)
{
    QString language = name;
    return language.remove(QStringLiteral("strings_")).remove(QStringLiteral(".xml"));
}

QString dictionaryResource(const QString& language)
{
    return QStringLiteral(":/strings_") + language + QStringLiteral(".xml");
}
} // namespace

// The order matters: the resources must be registered and localizationPath set before
// loadDictionaries() reads from both, and the name of the test list file is itself a dictionary
// text, so it can be looked up only after a language was selected.
ResourceHandler::ResourceHandler(const QString& applicationFilePath, Dictionary* dictionary, const QString& locale)
    : dictionary(dictionary), localeName(locale.isEmpty() ? QLocale::system().name() : locale),
      applicationFile(applicationFilePath),
      sessionDateFormat(QStringLiteral("yyyy-MM-dd_hh-mm-ss")),
      displayDateFormat(QStringLiteral("dd MMM yyyy hh:mm:ss"))
{
    initHandlerResources();
    setUpFolders(applicationFilePath);
    loadDictionaries();
    testListFileName = dictionary->translate(QStringLiteral("testListFile"), QStringList());
}

ResourceHandler* ResourceHandler::instance() { return hostManagers().resourceHandler(); }

// Three layouts are told apart by the end of the program's folder. A program in "/opt/app/bin"
// gets its plugins from "/opt/app/plugins" and writes to "/opt/app/output"; in the other two
// layouts output goes to the user's local data folder.
void ResourceHandler::setUpFolders(const QString& applicationFilePath)
{
    const QString appFolder = cleaned(QFileInfo(applicationFilePath).absolutePath());
    const QString userDataFolder =
        QDir::fromNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)) +
        QLatin1Char('/');

    // In a macOS bundle the program lies in Contents/MacOS, so the plugins are found in
    // Contents/Resources/plugins.
    if (appFolder.endsWith(QLatin1String("MacOS")))
    {
        pluginsPath = appFolder + QStringLiteral("/../Resources") + QStringLiteral("/plugins");
        outputPath = userDataFolder;
    }
    else if (appFolder.endsWith(QLatin1String("bin")))
    {
        pluginsPath = appFolder + QStringLiteral("/../plugins");
        outputPath = appFolder + QStringLiteral("/../output");
    }
    else
    {
        pluginsPath = appFolder + QStringLiteral("/plugins");
        outputPath = userDataFolder;
    }

    synchronizedPath = cleaned(outputPath + QStringLiteral("/synchronized"));
    if (!QDir().mkpath(synchronizedPath))
        printError(QStringLiteral("[Resourcehandler]: Cannot create sync directory path: ") + synchronizedPath);

    configPath = cleaned(synchronizedPath + QStringLiteral("/config"));
    dataPath = cleaned(synchronizedPath + QStringLiteral("/data"));
    // Cleaning also drops the trailing slash of the user data folder, so later code can join names
    // to it with a single separator.
    outputPath = cleaned(outputPath);
    pluginsPath = cleaned(pluginsPath);
    QDir().mkpath(outputPath);

    resultsPath = cleaned(outputPath + QStringLiteral("/results"));
    logsPath = cleaned(outputPath + QStringLiteral("/logs"));
    localizationPath = synchronizedPath + QLatin1Char('/') + QStringLiteral("localization");
}

// Kept apart from the constructor because logging reaches back to the resource handler for its
// folder. The network and database pointers are null until this has run. Loading the history emits
// sendResultHistoryEntries, so a receiver has to be connected beforehand to get the first list.
void ResourceHandler::initialize()
{
    logWithEcho(QStringLiteral("output: ") + maskHomePath(outputPath));
    logWithEcho(QStringLiteral("config: ") + maskHomePath(configPath));
    logWithEcho(QStringLiteral("data: ") + maskHomePath(dataPath));
    logWithEcho(QStringLiteral("plugins: ") + maskHomePath(pluginsPath));
    network = NetworkManager::instance();
    database = DatabaseManager::instance();
    loadResultHistory();
}

bool ResourceHandler::preloadPlugins() { return loadPlugins(pluginsPath) > 0; }

// The program file's modification time stands for the build time in the comparisons with local
// copies.
QDateTime ResourceHandler::applicationTimestamp() const { return QFileInfo(applicationFile).lastModified(); }

// A synchronised copy wins only when it was written after the program was built.
bool ResourceHandler::isNewerThanProgram(const QString& path) const
{
    const QFileInfo info(path);
    return info.exists() && info.lastModified() > applicationTimestamp();
}

// An empty path comes out as "/".
QString ResourceHandler::withTrailingSlash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// Replaces each occurrence, wherever it stands, so whole messages can be passed as well as paths:
// with the home "/home/user", "/home/user/out/logs" becomes "~/out/logs".
QString ResourceHandler::maskHomePath(const QString& text)
{
    const QString home = QDir::fromNativeSeparators(QDir::homePath());
    // A home at the root would turn every separator into "~".
    if (home.isEmpty() || home == QLatin1String("/"))
        return text;
    QString masked = text;
    return masked.replace(home, QStringLiteral("~"), Qt::CaseSensitive);
}

std::string ResourceHandler::maskHomePathStd(const std::string& text)
{
    if (text.empty())
        return text;
    return maskHomePath(QString::fromStdString(text)).toStdString();
}

// Reads files on disk and ":/" resources alike. When the file cannot be opened, output keeps its
// former content, which callers use to try a second source with the same string. An empty file
// counts as success.
bool ResourceHandler::readTextFile(const QString& path, QString& output)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    in.setCodec("UTF-8"); // a byte-order mark still decides
    output = in.readAll();
    return true;
}

// A file that is already missing counts as removed; false means it is still there.
bool ResourceHandler::removeFileIfExists(const QString& path)
{
    if (!QFileInfo::exists(path) || QFile::remove(path))
        return true;
    printError(QStringLiteral("[ResourceHandler]: Cannot delete file: ") + path);
    return false;
}

// The local files are all added first. If the dictionary is still empty, a single compiled-in
// language is used; otherwise compiled-in copies replace the outdated local ones. The language is
// selected last, when the available ones are known.
void ResourceHandler::loadDictionaries()
{
    if (!QDir(localizationPath).exists())
        printError(QStringLiteral("[Resourcehandler]: Cannot open directory directory: ") + localizationPath +
                   QStringLiteral("\nUsing resource versions."));

    const QStringList files = filesMatching(localizationPath, QStringLiteral("strings*.xml"));
    for (const QString& name : files)
        addDictionaryFile(name);
    if (dictionary->isEmpty())
        addResourceDictionary();
    else
        overlayOlderDictionaryFiles(files);
    dictionary->selectLanguage(localeName);
}

void ResourceHandler::addDictionaryFile(const QString& name)
{
    QString text;
    if (!readTextFile(localizationPath + QLatin1Char('/') + name, text))
        printError(QStringLiteral("[Resourcehandler]: Cannot open dictionary file for read."));
    // Reached after a failed read too, in which case the language is added with an empty text.
    dictionary->addLanguage(languageOfFile(name), text);
}

// The locale's language with territory, then without, then English.
void ResourceHandler::addResourceDictionary()
{
    // Qt writes "de_AT" while the resources are named with a hyphen. That locale tries
    // ":/strings_de-AT.xml", then ":/strings_de.xml", then ":/strings_en.xml", and the first
    // readable one ends the search.
    QString name = localeName;
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    for (const QString& candidate : {name, name.section(QLatin1Char('-'), 0, 0), QStringLiteral("en")})
    {
        QString text;
        if (readTextFile(dictionaryResource(candidate), text))
        {
            dictionary->addLanguage(candidate, text);
            return;
        }
    }
    printError(QStringLiteral("[Resourcehandler]: Cannot open any resource dictionary file for read."));
    dictionary->addLanguage(QStringLiteral("en"), QString());
}

// Local language files older than the program are overlaid by the compiled-in copy.
void ResourceHandler::overlayOlderDictionaryFiles(const QStringList& files)
{
    for (const QString& name : files)
    {
        const QString language = languageOfFile(name);
        const QFileInfo local(localizationPath + QLatin1Char('/') + name);
        QString text;
        // When there is no compiled-in copy for the language, the read fails and the local text
        // stays in force. A local file with exactly the program's time is kept here, whereas
        // isNewerThanProgram() would turn it down.
        if (local.lastModified() < applicationTimestamp() && readTextFile(dictionaryResource(language), text))
            dictionary->addLanguage(language, text);
    }
}

// Returns the JSON text of one test, or an empty string when the id is refused or no copy can be
// read. A newer local copy that fails to open falls through to the resource, with a line in the
// log.
QString ResourceHandler::getTestDescriptor(const QString& testId)
{
    // The id becomes part of two paths below, so it is checked before either is put together.
    if (!isPlainName(testId.toStdString()))
    {
        logWithEcho(QStringLiteral("[Resourcehandler]: Refused test id: ") + maskHomePath(testId));
        return QString();
    }
    const QString local = configPath + QLatin1Char('/') + testId + QStringLiteral(".json");
    const QString resource = QStringLiteral(":/") + testId + QStringLiteral(".json");
    QString text;
    if (isNewerThanProgram(local))
    {
        if (readTextFile(local, text))
            return text;
        logWithEcho(QStringLiteral("[Resourcehandler]: Cannot open descriptor file: ") + maskHomePath(local) +
                    QStringLiteral("\nUsing resource version."));
    }
    if (readTextFile(resource, text))
        return text;
    logWithEcho(QStringLiteral("[Resourcehandler]: Cannot open resource descriptor file: ") + maskHomePath(resource));
    return QString();
}

// False means that the caller should take the compiled-in list. The source is filled in only on
// success.
bool ResourceHandler::readLocalTestList(QString& text, QString& source)
{
    // The name comes from the dictionary, whose texts may have been read from the localization
    // folder, so it is checked like an id.
    if (!isPlainName(testListFileName.toStdString()))
    {
        logWithEcho(QStringLiteral("[Resourcehandler]: Refused test list file name: ") +
                    maskHomePath(testListFileName));
        return false;
    }
    const QString local = configPath + QLatin1Char('/') + testListFileName;
    if (!isNewerThanProgram(local))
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

// The choice between local and compiled-in list is made before parsing: a local list that opens
// but is not valid JSON is reported and not replaced by the resource.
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
    for (const QString& name : QDir(configPath).entryList(QDir::Files, QDir::Unsorted))
        listing += maskHomePath(name) + QLatin1Char('\n');
    Logger::log(listing.toStdString(), false);

    // Parsed into a local list, so invalid text leaves the former testList and testIndex as they
    // were and sends no signal.
    tfw::TestList parsed;
    std::string error;
    if (!tfw::parseTestList(text.toStdString(), parsed, &error))
    {
        logWithEcho(QStringLiteral("[Resourcehandler]: File is not valid json: ") + source + QLatin1Char('\n') +
                    QString::fromStdString(error));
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
        // The size before push_back is the position the entry is about to take. Refused entries
        // take none, so the index matches testList and not the parsed list. With the ids "a", "b",
        // "a" both copies of "a" stay in the list and the index ends up pointing to the second, at
        // 2.
        testIndex[info.test_id] = testList.size();
        testList.push_back(info);
    }
}

// An unknown id gives a default-constructed TestInfo, not an error.
tfw::TestInfo ResourceHandler::getTestInfo(const std::string& testId) const
{
    const auto it = testIndex.find(testId);
    return it == testIndex.end() ? tfw::TestInfo() : testList[it->second];
}

// Writes the compiled-in bundle out as a real file and returns its path, or an empty string on
// failure. Process 4711 works on ".certificate.4711.tmp", so instances running side by side do not
// share a temporary file.
QString ResourceHandler::getCertificatePath()
{
    const QString path = outputPath + QLatin1Char('/') + QStringLiteral(".certificate");
    certificatePath = path;
    // Copied beside the file and renamed over it, so another instance never reads a half-written bundle.
    const QString temporary = path + QStringLiteral(".%1.tmp").arg(QCoreApplication::applicationPid());
    // QFile::copy refuses to overwrite, so a leftover from an earlier process with the same id
    // would make the copy fail.
    QFile::remove(temporary);
    if (!QFile::copy(QStringLiteral(":/Certificates.pem"), temporary))
    {
        printError(QStringLiteral("[Resourcehandler]: Cannot copy certificate."));
        return QString();
    }
    // Copies of resources come out read-only; the next start replaces the file.
    QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // On POSIX systems std::rename replaces an existing target in one step, while QFile::rename
    // refuses one.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
    {
        QFile::remove(temporary);
        printError(QStringLiteral("[Resourcehandler]: Cannot copy certificate."));
        return QString();
    }
    return path;
}

// With several matches the file system's order decides which one is returned; without any the
// result is empty.
QString ResourceHandler::findCompareSqliteFile() const
{
    const QString folder = synchronizedPath + QLatin1Char('/') + QStringLiteral("compare");
    const QStringList files = filesMatching(folder, QStringLiteral("*.sqlite"));
    return files.isEmpty() ? QString() : folder + QLatin1Char('/') + files.first();
}

// Returns the content, not the path. An empty result can mean no file, an unreadable file or an
// empty one.
QString ResourceHandler::readCompareXml() const
{
    const QString folder = synchronizedPath + QLatin1Char('/') + QStringLiteral("compare");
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

// The application's version is part of the hashed text, so a consent stored by one version does
// not match in the next and has to be given again. For "eula", an application "Host" of version
// "2.1" hashes "Host#@#2.1#@#eula_accepted". Other keys than the two below give an empty array.
QByteArray ResourceHandler::consentMarker(const QString& key)
{
    QString word;
    if (key == QLatin1String("eula"))
        word = QStringLiteral("eula_accepted");
    else if (key == QLatin1String("privacy"))
        word = QStringLiteral("terms_of_use_accepted");
    else
        return QByteArray();
    const QString text = QCoreApplication::applicationName() + QStringLiteral("#@#") +
                         QCoreApplication::applicationVersion() + QStringLiteral("#@#") + word;
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex();
}

// For the two known keys a missing setting reads as an empty array, which cannot equal the 32 hex
// digits of a marker.
bool ResourceHandler::isConsentGiven(const QString& key) const
{
    const QByteArray marker = consentMarker(key);
    const QByteArray stored = QSettings().value(key).toByteArray();
    return stored.size() == marker.size() && stored == marker;
}

bool ResourceHandler::isEulaAccepted() const { return isConsentGiven(QStringLiteral("eula")); }

bool ResourceHandler::isPrivacyAccepted() const { return isConsentGiven(QStringLiteral("privacy")); }

void ResourceHandler::setEulaAccepted() { QSettings().setValue(QStringLiteral("eula"), consentMarker("eula")); }

void ResourceHandler::setPrivacyAccepted()
{
    QSettings().setValue(QStringLiteral("privacy"), consentMarker(QStringLiteral("privacy")));
}

// Empty until a version has been stored.
QString ResourceHandler::lastSynced() const { return QSettings().value(QStringLiteral("lastSynced")).toString(); }

bool ResourceHandler::setLastSynced(const QString& version)
{
    QSettings().setValue(QStringLiteral("lastSynced"), version);
    return true;
}

} // namespace QtUI
