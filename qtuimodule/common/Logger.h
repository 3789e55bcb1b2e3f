#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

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
    static Logger* createForApplication();

    static void log(const std::string& text, bool echo = false);
    void write(const QString& text, bool echo);

    // "yyyyddMMhhmmss.log": the day comes before the month.
    static QString fileNameFor(const QDateTime& firstLine);
    QString logFilePath() const;

private:
    void openLogFile(const QDateTime& now);

    QString logsPath;
    QString logFile;
    mutable std::mutex mutex;
};

} // namespace QtUI
