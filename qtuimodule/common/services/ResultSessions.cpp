#include "qtuimodule/common/services/ResultSessions.h"

#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/TextFiles.h"
#include "testfw/hostapp/qt/PlainName.h"

#include <QDir>

namespace QtUI
{

namespace
{
const QString kConfigurationsFile = QStringLiteral("configurations");
const QString kKeySeparator = QStringLiteral("@@@");
} // namespace

ResultSessions::ResultSessions(const QString& resultsPath, const QString& sessionDateFormat,
                               HistoryListener listener)
    : resultsPath(resultsPath), dateFormat(sessionDateFormat), historyLoaded(std::move(listener))
{
}

void ResultSessions::start(int expectedResults)
{
    pendingResults = expectedResults;
    sessionPath = resultsPath + QLatin1Char('/') + QDateTime::currentDateTime().toString(dateFormat);
    // Results left over from a failed save belong to no session any more.
    storedResults.clear();
    QDir().mkpath(resultsPath);
}

void ResultSessions::store(const std::string& testId, const std::string& resultJson)
{
    const QString id = QString::fromStdString(testId);
    std::vector<tfw::TestResult> results;
    if (!isPlainName(testId))
    {
        logWithEcho(QStringLiteral("[ResourceHandler]: Refused test id: ") + id);
    }
    else if (tfw::parseTestResultList(resultJson, results, nullptr))
    {
        const QString status =
            results.empty() ? QString() : QString::fromStdString(results.front().statusString());
        logWithEcho(QStringLiteral("Test '") + id + QStringLiteral("' finished: ") + status);
        storedResults[testId] = resultJson;
    }
    else
    {
        logWithEcho(QStringLiteral("Test '") + id +
                    QStringLiteral("' finished but resulted invalid json string."));
    }
    if (--pendingResults == 0)
        save();
}

void ResultSessions::save()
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
    loadHistory();
}

bool ResultSessions::writeSessionFiles()
{
    for (const auto& [testId, text] : storedResults)
    {
        const QString name = QString::fromStdString(testId) + QStringLiteral(".json");
        if (!writeTextFile(sessionPath + QLatin1Char('/') + name, QString::fromStdString(text)))
        {
            logWithEcho(QStringLiteral("[ResourceHandler]: Cannot create session file: ") +
                        HostFolders::maskHomePath(name));
            return false;
        }
    }
    const QString configurationsFile = sessionPath + QLatin1Char('/') + kConfigurationsFile;
    if (!writeConfigurationsFile(configurationsFile))
    {
        logWithEcho(QStringLiteral("[ResourceHandler]: Cannot create session file: ") + configurationsFile);
        return false;
    }
    return true;
}

void ResultSessions::abort()
{
    sessionPath.clear();
    storedResults.clear();
}

bool ResultSessions::clear(bool reload)
{
    if (!QDir(resultsPath).removeRecursively())
        return false;
    if (reload)
        loadHistory();
    return true;
}

void ResultSessions::loadHistory()
{
    history.clear();
    const QStringList folders =
        QDir(resultsPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& folder : folders)
        addHistoryFolder(folder);

    std::vector<std::string> keys;
    for (const auto& entry : history)
        keys.push_back(entry.first);
    historyLoaded(keys);
}

void ResultSessions::addHistoryFolder(const QString& folderName)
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
            logWithEcho(QStringLiteral("[Resourcehandler]: Cannot parse history file: ") +
                        HostFolders::maskHomePath(name));
            continue;
        }
        // A test that left no result has nothing to show in the history.
        if (results.empty())
            continue;

        key = folderName;
        const std::vector<std::string> configs =
            readConfigurationsFile(folder + QLatin1Char('/') + kConfigurationsFile);
        const int index = results.front().compute_result.configId;
        std::string configName;
        if (index >= 0 && static_cast<size_t>(index) < configs.size())
        {
            configName = configs[index];
            key += kKeySeparator;
        }
        key += QString::fromStdString(configName);
        for (tfw::TestResult& result : results)
        {
            result.compute_result.device_driver = result.compute_result.device_name;
            result.compute_result.device_name = configName;
        }
        lists.push_back(results);
    }
    if (!key.isEmpty())
        history[key.toStdString()] = lists;
}

tfw::TestResultList ResultSessions::historyEntry(const std::string& key) const
{
    const auto it = history.find(key);
    return it == history.end() ? tfw::TestResultList() : it->second;
}

std::vector<std::string> ResultSessions::historyConfigurations(const std::string& key) const
{
    QString folder = resultsPath + QLatin1Char('/') + QString::fromStdString(key);
    const int separator = folder.indexOf(kKeySeparator);
    if (separator >= 0)
        folder.truncate(separator);
    return readConfigurationsFile(folder + QLatin1Char('/') + kConfigurationsFile);
}

std::vector<std::string> ResultSessions::readConfigurationsFile(const QString& path)
{
    QString text;
    if (!readTextFile(path, text) || text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast(); // the final line break ends the last line
    std::vector<std::string> names;
    for (const QString& line : lines)
        names.push_back(line.toStdString());
    return names;
}

bool ResultSessions::writeConfigurationsFile(const QString& path) const
{
    QString text;
    for (const std::string& name : configurations)
        text += QString::fromStdString(name) + QLatin1Char('\n');
    return writeTextFile(path, text);
}

} // namespace QtUI
