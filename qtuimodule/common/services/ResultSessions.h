#pragma once

#include "qtuimodule/common/services/UserFiles.h"
#include "testfw/TestResult.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace QtUI
{

// Result sessions and the result history read back from them. A session folder
// below the results folder, named after the session's start, holds one result
// file per test and the "configurations" file naming the configurations of the
// run, one per line; a history key is the folder name with "@@@" and the
// configuration name when the results name one.
// A session is saved whole or not at all: its files are written in a folder of its own beside the
// sessions, which one rename puts in place; when a file cannot be written, the folder goes. A save
// that fails, its folder not made or a file not written, is heard by saveFailed with why. A file
// of the history that fails its check or does not parse is set aside and the others are read.
class ResultSessions
{
public:
    using HistoryListener = std::function<void(const std::vector<std::string>& keys)>;
    // Where the session that could not be saved was to lie, as the user is shown it (the home as
    // "~"): its folder, or the file in it that could not be written; and why.
    using SaveFailureListener = std::function<void(const QString& path, const QString& reason)>;
    // The folder names of the sessions a history load set a result file of aside, or the folder
    // itself: the user is told, since the log alone would leave them missing without a word.
    using SetAsideListener = std::function<void(const QStringList& sessions)>;

    // The listener hears every history load, with the keys in order; a session that could not be
    // saved is kept in the history until the next load, heard by both listeners. A load that set
    // something aside is heard by setAsideHeard first.
    ResultSessions(const QString& resultsPath, const QString& sessionDateFormat, HistoryListener listener,
                   SaveFailureListener saveFailed, SetAsideListener setAsideHeard);

    void start(int expectedResults);
    // The session is saved when the last expected result arrives.
    void store(const std::string& testId, const std::string& resultJson);
    void save();
    void abort();
    bool clear(bool reload);

    // At the start, before the history is read: removes what saves whose writer ended before they
    // finished left (their folders and files of the writes' own naming, each only once its
    // writer's lock is free, so a save of a client in a container or on another machine sharing
    // the folder goes on), each named in the log, and nothing else: a folder named like a session,
    // empty or not, is kept.
    void removeLeftovers();
    void loadHistory();
    tfw::TestResultList historyEntry(const std::string& key) const;
    std::vector<std::string> historyConfigurations(const std::string& key) const;

    void setConfigurations(std::vector<std::string> names) { configurations = std::move(names); }
    static std::vector<std::string> readConfigurationsFile(const QString& path);
    bool writeConfigurationsFile(const QString& path) const;

private:
    bool writeSessionFiles(const HostFolder& session, const QString& shownPath, QString& file,
                           QString& reason);
    bool commitSession(FolderWrite& session, QString& file, QString& reason);
    void keepUnsavedSession(const QString& folderName);
    // False when something of the session was set aside.
    bool addHistoryFolder(const HostFolder& results, const QString& folderName);
    static std::vector<std::string> readConfigurations(const HostFolder& folder, const QString& name);
    QByteArray configurationsText() const;
    void emitHistory();

    const QString resultsPath;
    const QString dateFormat;
    const HistoryListener historyLoaded;
    const SaveFailureListener saveFailed;
    const SetAsideListener setAsideHeard;

    // Invalid while no session is open.
    QDateTime sessionStart;
    int pendingResults = -1;
    std::map<std::string, std::string> storedResults;
    std::vector<std::string> configurations;
    std::map<std::string, tfw::TestResultList> history;
};

} // namespace QtUI
