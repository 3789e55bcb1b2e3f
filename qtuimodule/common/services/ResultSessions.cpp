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

// A session saved in the second of another takes the next free second: its name keeps the form.
constexpr int kLaterSeconds = 60;

// Left beside the sessions: files set aside, and a write's new file or folder before its rename.
bool isSessionFolderName(const QString& name)
{
    return !name.startsWith(QLatin1Char('.')) && !name.endsWith(QLatin1String(".broken"));
}

// A file a session holds: a test's result list, or the configurations.
bool isResultFileName(const QString& name)
{
    return name == kConfigurationsFile || name.endsWith(QLatin1String(".json"));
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
    sessionStart = QDateTime::currentDateTime();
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
    if (!sessionStart.isValid())
    {
        logWithEcho(QStringLiteral("[ResourceHandler]: Session path is empty: "));
        return;
    }
    const QString folderName = sessionStart.toString(dateFormat);
    QString reason;
    const HostFolder results = HostFolder::made(resultsPath, &reason);
    // Written beside the sessions under a name the history never lists, then put in place whole.
    FolderWrite session(results, folderName);
    if (!session)
    {
        if (results)
            reason = session.reason();
        logWithEcho(QStringLiteral("[ResourceHandler]: Cannot create session path:") +
                    HostFolders::maskHomePath(results.pathOf(folderName)) + QStringLiteral(" (") + reason +
                    QLatin1Char(')'));
        // Told as any other save that failed; the run stays in the history it was shown with.
        keepUnsavedSession(folderName);
        saveFailed(HostFolders::maskHomePath(results.pathOf(folderName)), reason);
        sessionStart = QDateTime();
        return;
    }
    QString file;
    if (!writeSessionFiles(session.folder(), results.pathOf(folderName), file, reason))
    {
        // Whole or not at all: the new folder goes with what was written in it.
        keepUnsavedSession(folderName);
        saveFailed(HostFolders::maskHomePath(results.pathOf(folderName) + QLatin1Char('/') + file), reason);
        return;
    }
    if (!commitSession(session, file, reason))
    {
        keepUnsavedSession(folderName);
        saveFailed(HostFolders::maskHomePath(results.pathOf(file)), reason);
        return;
    }
    storedResults.clear();
    sessionStart = QDateTime();
    loadHistory();
}

bool ResultSessions::writeSessionFiles(const HostFolder& session, const QString& shownPath, QString& file,
                                       QString& reason)
{
    std::vector<std::pair<QString, QByteArray>> files;
    for (const auto& [testId, text] : storedResults)
        files.emplace_back(QString::fromStdString(testId) + QStringLiteral(".json"),
                           QByteArray::fromStdString(text));
    files.emplace_back(kConfigurationsFile, configurationsText());
    for (const auto& [name, bytes] : files)
    {
        file = name;
        if (!writeFile(session, file, bytes, &reason))
        {
            logWithEcho(QStringLiteral("[ResourceHandler]: Cannot create session file: ") +
                        HostFolders::maskHomePath(shownPath + QLatin1Char('/') + file) +
                        QStringLiteral(" (") + reason + QLatin1Char(')'));
            return false;
        }
    }
    return true;
}

// The session in place under the name of its start, or of the first later second that no session
// has (two runs of one second); false when it could not be put in place, file naming the folder.
bool ResultSessions::commitSession(FolderWrite& session, QString& file, QString& reason)
{
    for (int later = 0; later <= kLaterSeconds; ++later)
    {
        file = sessionStart.addSecs(later).toString(dateFormat);
        const FolderWrite::Outcome outcome = session.commit(file, &reason);
        if (outcome == FolderWrite::COMMITTED)
            return true;
        // Saved and shown in the history; only a power cut before the disk keeps its name may
        // take it.
        if (outcome == FolderWrite::IN_PLACE)
        {
            logWithEcho(QStringLiteral("[ResourceHandler]: Saved session ") +
                        HostFolders::maskHomePath(resultsPath + QLatin1Char('/') + file) +
                        QStringLiteral(" (") + reason + QLatin1Char(')'));
            return true;
        }
        if (outcome == FolderWrite::FAILED)
            break;
    }
    logWithEcho(QStringLiteral("[ResourceHandler]: Cannot create session path:") +
                HostFolders::maskHomePath(resultsPath + QLatin1Char('/') + file) + QStringLiteral(" (") +
                reason + QLatin1Char(')'));
    return false;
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
    sessionStart = QDateTime();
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

void ResultSessions::removeLeftovers()
{
    const HostFolder results(resultsPath);
    // The folders of saves, named after their session, and in a session the files of older saves
    // that wrote file by file; a file or folder of those names of any other kind is not a save's.
    QStringList removed = removeLeftoverWrites(
        results, [this](const QString& stem, zu::EntryKind kind)
        { return kind == zu::EntryKind::FOLDER && QDateTime::fromString(stem, dateFormat).isValid(); });
    for (const QString& folderName : results.folders())
        if (QDateTime::fromString(folderName, dateFormat).isValid())
            removed +=
                removeLeftoverWrites(results.below(folderName), [](const QString& stem, zu::EntryKind kind)
                                     { return kind == zu::EntryKind::FILE && isResultFileName(stem); });
    for (const QString& path : removed)
        logWithEcho(QStringLiteral("[ResourceHandler]: Removed ") + HostFolders::maskHomePath(path) +
                    QStringLiteral(": left by a save whose writer has ended"));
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
        return true;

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
        if (read.outcome != FileRead::READ)
        {
            skipUnreadFile(session, name, read);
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
    skipUnreadFile(folder, name, read);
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
