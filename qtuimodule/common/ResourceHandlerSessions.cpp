// Result sessions of the resource handler and the result history read back from them.
#include "qtuimodule/common/Logger.h"
#include "qtuimodule/common/ResourceHandler.h"
#include "testfw/hostapp/qt/PlainName.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace QtUI
{

namespace
{
// Without an extension, so the "*.json" filter of addHistoryFolder() does not take it for a
// result.
const QString kConfigurationsFile = QStringLiteral("configurations");
// Joins folder and configuration name in a history key: "run1" and "GPU" give "run1@@@GPU".
const QString kKeySeparator = QStringLiteral("@@@");

void logWithEcho(const QString& text) { Logger::log(text.toStdString(), true); }

bool writeTextFile(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    // Declared after the file and so destroyed before it, which flushes the buffered text while
    // the file is still open.
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << text;
    return true;
}
} // namespace

// Only fixes the session's path and makes the results folder; the session's own folder is made by
// saveSession(). The count should be positive: from 0 the first arrival moves it to -1, and the
// automatic save never comes.
void ResourceHandler::startSession(int expectedResults)
{
    pendingResults = expectedResults;
    sessionStart = QDateTime::currentDateTime();
    sessionPath = resultsPath + QLatin1Char('/') + sessionStart.toString(sessionDateFormat);
    // Results left over from a failed save belong to no session any more.
    storedResults.clear();
    QDir().mkpath(resultsPath);
}

// Keeps the text as it arrived once it parses; the parsed results serve only for the status in the
// log.
void ResourceHandler::storeTestResult(const std::string& testId, const std::string& resultJson)
{
    const QString id = QString::fromStdString(testId);
    std::vector<tfw::TestResult> results;
    if (!isPlainName(testId))
    {
        logWithEcho(QStringLiteral("[ResourceHandler]: Refused test id: ") + id);
    }
    else if (tfw::parseTestResultList(resultJson, results, nullptr))
    {
        const QString status = results.empty() ? QString() : QString::fromStdString(results.front().statusString());
        logWithEcho(QStringLiteral("Test '") + id + QStringLiteral("' finished: ") + status);
        storedResults[testId] = resultJson;
    }
    else
    {
        logWithEcho(QStringLiteral("Test '") + id + QStringLiteral("' finished but resulted invalid json string."));
    }
    // Outside the branches on purpose: with 3 expected results of which one is refused, the third
    // arrival still saves the other two. Counting only good results would leave such a session
    // unsaved.
    if (--pendingResults == 0)
        saveSession();
}

// A failed write returns with path and results intact, so the save can be called again. If the
// session folder cannot be made, the path is dropped, and the results wait for the next
// startSession() to clear them.
void ResourceHandler::saveSession()
{
    if (sessionPath.isEmpty())
    {
        logWithEcho(QStringLiteral("[ResourceHandler]: Session path is empty: ") + sessionPath);
        return;
    }
    if (!QDir().mkpath(sessionPath))
    {
        logWithEcho(QStringLiteral("[ResourceHandler]: Cannot create session path:") + sessionPath);
        sessionPath.clear();
        return;
    }
    if (!writeSessionFiles())
        return;
    storedResults.clear();
    sessionPath.clear();
    loadResultHistory();
}

// Stops at the first failure and leaves the files already written; a repeated save truncates and
// rewrites them.
bool ResourceHandler::writeSessionFiles()
{
    for (const auto& [testId, text] : storedResults)
    {
        const QString name = QString::fromStdString(testId) + QStringLiteral(".json");
        if (!writeTextFile(sessionPath + QLatin1Char('/') + name, QString::fromStdString(text)))
        {
            logWithEcho(QStringLiteral("[ResourceHandler]: Cannot create session file: ") + maskHomePath(name));
            return false;
        }
    }
    const QString configurations = sessionPath + QLatin1Char('/') + kConfigurationsFile;
    if (!writeConfigurationsFile(configurations))
    {
        logWithEcho(QStringLiteral("[ResourceHandler]: Cannot create session file: ") + configurations);
        return false;
    }
    return true;
}

// The count is left alone, so results still under way are accepted; when the last one arrives,
// saveSession() finds the empty path and writes nothing.
void ResourceHandler::abortSession()
{
    sessionPath.clear();
    storedResults.clear();
}

// Removes the results folder itself, which the next startSession() makes again. Without reload the
// history in memory keeps its old entries.
bool ResourceHandler::clearResults(bool reload)
{
    if (!QDir(resultsPath).removeRecursively())
        return false;
    if (reload)
        loadResultHistory();
    return true;
}

void ResourceHandler::loadResultHistory()
{
    resultHistory.clear();
    const QStringList folders = QDir(resultsPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& folder : folders)
        addHistoryFolder(folder);

    std::vector<std::string> keys;
    for (const auto& entry : resultHistory)
        keys.push_back(entry.first);
    // Sent for an empty history too, so receivers can clear their view. The map sorts the keys,
    // and since folder names start with the year, older sessions come first.
    emit sendResultHistoryEntries(keys);
}

// Turns one session folder into one history entry. Unreadable, invalid and empty files are skipped
// one by one, so the rest of the session still shows.
void ResourceHandler::addHistoryFolder(const QString& folderName)
{
    const QString folder = resultsPath + QLatin1Char('/') + folderName;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Unsorted);
    if (files.isEmpty())
    {
        // Only the session folder itself, and only when nothing is left in it.
        QDir(resultsPath).rmdir(folderName);
        return;
    }

    tfw::TestResultList lists;
    QString key;
    for (const QString& name : files)
    {
        QString text;
        if (!readTextFile(folder + QLatin1Char('/') + name, text))
        {
            logWithEcho(QStringLiteral("[Resourcehandler]: Cannot open history file."));
            continue;
        }
        std::vector<tfw::TestResult> results;
        if (!tfw::parseTestResultList(text.toStdString(), results, nullptr))
        {
            logWithEcho(QStringLiteral("[Resourcehandler]: Cannot parse history file: ") + maskHomePath(name));
            continue;
        }
        // A test that left no result has nothing to show in the history.
        if (results.empty())
            continue;

        // Built anew for each file, so the last one with results names the whole entry. With the
        // lines "CPU" and "GPU" in the configurations file, configId 1 in folder "run1" gives
        // "run1@@@GPU".
        key = folderName;
        const std::vector<std::string> configs =
            readConfigurationsFile(folder + QLatin1Char('/') + kConfigurationsFile);
        const int index = results.front().compute_result.configId;
        std::string configName;
        // A negative id or one beyond the list leaves the name empty and the key is the folder
        // name alone.
        if (index >= 0 && static_cast<size_t>(index) < configs.size())
        {
            configName = configs[index];
            key += kKeySeparator;
        }
        key += QString::fromStdString(configName);
        for (tfw::TestResult& result : results)
        {
            // The device's name has to be saved in the driver field before the next line
            // overwrites it. This changes the history in memory only, not the files.
            result.compute_result.device_driver = result.compute_result.device_name;
            result.compute_result.device_name = configName;
        }
        lists.push_back(results);
    }
    // The key is still empty when no file gave a result; such a folder gets no entry.
    if (!key.isEmpty())
        resultHistory[key.toStdString()] = lists;
}

tfw::TestResultList ResourceHandler::getHistoryEntry(const std::string& key) const
{
    const auto it = resultHistory.find(key);
    return it == resultHistory.end() ? tfw::TestResultList() : it->second;
}

// Cuts the key back to its folder: "run1@@@GPU" reads the configurations file of "run1". A key
// without the separator is used whole.
std::vector<std::string> ResourceHandler::getHistoryConfigurations(const std::string& key) const
{
    QString folder = resultsPath + QLatin1Char('/') + QString::fromStdString(key);
    const int separator = folder.indexOf(kKeySeparator);
    if (separator >= 0)
        folder.truncate(separator);
    return readConfigurationsFile(folder + QLatin1Char('/') + kConfigurationsFile);
}

void ResourceHandler::exportCsv(const tfw::TestResultList&) {}

std::vector<std::string> ResourceHandler::readConfigurationsFile(const QString& path) const
{
    QString text;
    if (!readTextFile(path, text) || text.isEmpty())
        return {};
    // "CPU\nGPU\n" splits into "CPU", "GPU" and an empty rest. Only that rest is dropped: a line's
    // position is the configId that addHistoryFolder() looks up, so empty lines in between must
    // stay.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast(); // the final line break ends the last line
    std::vector<std::string> names;
    for (const QString& line : lines)
        names.push_back(line.toStdString());
    return names;
}

// One name per line, in the order of currentConfigs. A line break inside a name would shift the
// positions of all names after it.
bool ResourceHandler::writeConfigurationsFile(const QString& path) const
{
    QString text;
    for (const ConfigInfo& config : currentConfigs)
        text += QString::fromStdString(config.name) + QLatin1Char('\n');
    return writeTextFile(path, text);
}

void ResourceHandler::onConfigsUpdated(const std::vector<ConfigInfo>& configs) { currentConfigs = configs; }

} // namespace QtUI
