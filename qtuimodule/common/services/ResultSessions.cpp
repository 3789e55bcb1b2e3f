#include "qtuimodule/common/services/ResultSessions.h"

#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/TextFiles.h"
#include "testfw/hostapp/qt/PlainName.h"

#include <QFileInfo>
#include <optional>

namespace QtUI
{

namespace
{
const QString kConfigurationsFile = QStringLiteral("configurations");
const QString kKeySeparator = QStringLiteral("@@@");

// Left beside the sessions: files set aside, and a write's new file before its rename.
bool isSessionFolderName(const QString& name)
{
    return !name.startsWith(QLatin1Char('.')) && !name.endsWith(QLatin1String(".broken"));
}

// One result file's list as the history shows it: the configuration's name in place of the
// device's, which moves to the driver. The key is the folder name, with "@@@" and the
// configuration when the results name one the session knows.
QString keyAndHistoryForm(const QString& folderName, const std::vector<std::string>& configurations,
                          std::vector<tfw::TestResult>& results)
{
    QString key = folderName;
    const int index = results.front().compute_result.configId;
    std::string configName;
    if (index >= 0 && static_cast<size_t>(index) < configurations.size())
    {
        configName = configurations[index];
        key += kKeySeparator;
    }
    key += QString::fromStdString(configName);
    for (tfw::TestResult& result : results)
    {
        result.compute_result.device_driver = result.compute_result.device_name;
        result.compute_result.device_name = configName;
    }
    return key;
}
} // namespace

ResultSessions::ResultSessions(const QString& resultsPath, const QString& sessionDateFormat,
                               HistoryListener listener, SaveFailureListener saveFailed,
                               SetAsideListener setAsideHeard)
    : resultsPath(resultsPath), dateFormat(sessionDateFormat), historyLoaded(std::move(listener)),
      saveFailed(std::move(saveFailed)), setAsideHeard(std::move(setAsideHeard))
{
}

void ResultSessions::start(int expectedResults)
{
    pendingResults = expectedResults;
    sessionPath = resultsPath + QLatin1Char('/') + QDateTime::currentDateTime().toString(dateFormat);
    // Results left over from a failed save belong to no session any more.
    storedResults.clear();
    makeFolder(resultsPath);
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
    const QString folderName = QFileInfo(sessionPath).fileName();
    const HostFolder results(resultsPath, true);
    const HostFolder session = results.below(folderName, true);
    if (!session)
    {
        logWithEcho(QStringLiteral("[ResourceHandler]: Cannot create session path:") + sessionPath);
        sessionPath.clear();
        return;
    }
    QStringList written;
    QString file;
    QString reason;
    if (!writeSessionFiles(session, written, file, reason))
    {
        // Whole or not at all: a session without all its files would read as another one.
        for (const QString& name : written)
            session.removeFile(name);
        results.removeEmptyFolder(folderName);
        keepUnsavedSession(folderName);
        saveFailed(file, reason);
        return;
    }
    storedResults.clear();
    sessionPath.clear();
    loadHistory();
}

bool ResultSessions::writeSessionFiles(const HostFolder& session, QStringList& written, QString& file,
                                       QString& reason)
{
    for (const auto& [testId, text] : storedResults)
    {
        file = QString::fromStdString(testId) + QStringLiteral(".json");
        if (!writeFile(session, file, QByteArray::fromStdString(text), &reason))
        {
            logWithEcho(QStringLiteral("[ResourceHandler]: Cannot create session file: ") +
                        HostFolders::maskHomePath(file) + QStringLiteral(" (") + reason + QLatin1Char(')'));
            return false;
        }
        written << file;
    }
    file = kConfigurationsFile;
    if (!writeFile(session, file, configurationsText(), &reason))
    {
        logWithEcho(QStringLiteral("[ResourceHandler]: Cannot create session file: ") + session.pathOf(file) +
                    QStringLiteral(" (") + reason + QLatin1Char(')'));
        return false;
    }
    written << file;
    return true;
}

// The run stays in the history it was shown with, until the history is read again.
void ResultSessions::keepUnsavedSession(const QString& folderName)
{
    tfw::TestResultList lists;
    QString key;
    for (const auto& entry : storedResults)
    {
        std::vector<tfw::TestResult> results;
        if (!tfw::parseTestResultList(entry.second, results, nullptr) || results.empty())
            continue;
        key = keyAndHistoryForm(folderName, configurations, results);
        lists.push_back(results);
    }
    if (!key.isEmpty())
        history[key.toStdString()] = lists;
    emitHistory();
}

void ResultSessions::abort()
{
    sessionPath.clear();
    storedResults.clear();
}

bool ResultSessions::clear(bool reload)
{
    if (!removeFolderTree(resultsPath))
        return false;
    if (reload)
        loadHistory();
    return true;
}

void ResultSessions::loadHistory()
{
    history.clear();
    const HostFolder results(resultsPath);
    QStringList damaged;
    for (const QString& folder : results.folders())
        if (isSessionFolderName(folder) && !addHistoryFolder(results, folder))
            damaged << folder;
    // In the order of the history, whatever order the file system gave.
    damaged.sort();
    if (!damaged.isEmpty())
        setAsideHeard(damaged);
    emitHistory();
}

void ResultSessions::emitHistory()
{
    std::vector<std::string> keys;
    for (const auto& entry : history)
        keys.push_back(entry.first);
    historyLoaded(keys);
}

bool ResultSessions::addHistoryFolder(const HostFolder& results, const QString& folderName)
{
    const HostFolder session = results.below(folderName);
    if (!session)
    {
        // A link leading out of the results folder, or no folder at all.
        if (session.refusal().isEmpty())
            return true;
        skipBrokenFile(results, folderName, session.refusal());
        return false;
    }
    const QStringList files = session.files(QStringLiteral(".json"));
    if (files.isEmpty())
    {
        // Only the session folder itself, and only when nothing is left in it.
        results.removeEmptyFolder(folderName);
        return true;
    }

    std::optional<std::vector<std::string>> configurations;
    tfw::TestResultList lists;
    QString key;
    bool whole = true;
    for (const QString& name : files)
    {
        const FileRead read = readFile(session, name, FileBounds::resultList);
        if (read.outcome == FileRead::MISSING)
        {
            logWithEcho(QStringLiteral("[Resourcehandler]: Cannot open history file."));
            continue;
        }
        if (read.outcome == FileRead::REFUSED)
        {
            skipBrokenFile(session, name, read.reason);
            whole = false;
            continue;
        }
        std::vector<tfw::TestResult> results;
        if (!tfw::parseTestResultList(textOf(read.bytes).toStdString(), results, nullptr))
        {
            skipBrokenFile(session, name, QStringLiteral("it does not parse as a result list"));
            whole = false;
            continue;
        }
        // A test that left no result has nothing to show in the history.
        if (results.empty())
            continue;
        if (!configurations)
            configurations = readConfigurations(session, kConfigurationsFile);
        key = keyAndHistoryForm(folderName, *configurations, results);
        lists.push_back(results);
    }
    if (!key.isEmpty())
        history[key.toStdString()] = lists;
    return whole;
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
    const QFileInfo file(path);
    return readConfigurations(HostFolder(file.absolutePath()), file.fileName());
}

std::vector<std::string> ResultSessions::readConfigurations(const HostFolder& folder, const QString& name)
{
    const FileRead read = readFile(folder, name, FileBounds::configurations);
    if (read.outcome == FileRead::REFUSED)
        skipBrokenFile(folder, name, read.reason);
    const QString text = read.outcome == FileRead::READ ? textOf(read.bytes) : QString();
    if (text.isEmpty())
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
    const QFileInfo file(path);
    return writeFile(HostFolder(file.absolutePath()), file.fileName(), configurationsText());
}

QByteArray ResultSessions::configurationsText() const
{
    QString text;
    for (const std::string& name : configurations)
        text += QString::fromStdString(name) + QLatin1Char('\n');
    return text.toUtf8();
}

} // namespace QtUI
