#pragma once

#include "qtuimodule/common/services/UserFiles.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>
#include <string>

namespace QtUI
{

// The host's run log: one file per process in the logs folder, one timed line per message.
class Logger : public QObject
{
    Q_OBJECT

public:
    // An empty logs folder keeps lines off the disk (they are still echoed).
    explicit Logger(const QString& logsPath);
    ~Logger() override;

    // The logger of the application, taking its folder from the resource handler.
    static std::unique_ptr<Logger> createForApplication();

    static void log(const std::string& text, bool echo = false);
    void write(const QString& text, bool echo);

    // "yyyyddMMhhmmss.log": the day comes before the month.
    static QString fileNameFor(const QDateTime& firstLine);
    QString logFilePath() const;

private:
    void openLogFile(const QDateTime& now);

    QString logsPath;
    QString logFile;
    // The logs folder, opened with the first line; each line is added to logName below it.
    HostFolder logs;
    QString logName;
    // Set while lines fail to reach the file; the failure is printed when it begins.
    bool writeFailing = false;
    mutable std::mutex mutex;
};

// One line to the run log, echoed on standard output.
void logWithEcho(const QString& text);
// One line to standard error, for what happens before the run log can exist.
void printError(const QString& text);

} // namespace QtUI
