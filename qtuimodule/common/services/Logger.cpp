/*
 * Writes timed lines to a log file that is opened with the first line and removed again when the
 * program ends normally. Logger::log() and logWithEcho() both pass through the host managers,
 * which own the logger, and end in write(); printError() goes straight to standard error and needs
 * no logger. One mutex guards the file's name and state, so lines from several threads do not mix.
 */
#include "qtuimodule/common/services/Logger.h"

#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/HostManagers.h"
#include "qtuimodule/common/services/InstanceLock.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/UserFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace QtUI
{

Logger::Logger(const QString& logsPath) : logsPath(logsPath) {}

Logger::~Logger()
{
    // Logs are kept only when the program did not end normally.
    const HostFolder folder(logsPath);
    // An empty path has no parent folder to lock. Otherwise the parent is used below: for
    // /data/out/logs the lock is that of /data/out.
    if (logsPath.isEmpty() || !folder)
        return;
    // The logs folder lies in the output folder; while another client runs there, the
    // files are that client's open log. Removed under the folder's lock, so none starts meanwhile.
    InstanceLock::whileNoOtherHolds(QDir::cleanPath(logsPath + QStringLiteral("/..")),
                                    [&folder]
                                    {
                                        // Takes all files with these endings, not just this run's,
                                        // so logs left by an earlier abnormal end go too.
                                        for (const QString& name : folder.files(QStringLiteral(".log")) +
                                                                       folder.files(QStringLiteral(".plist")))
                                            folder.removeFile(name);
                                    });
}

std::unique_ptr<Logger> Logger::createForApplication()
{
    if (QCoreApplication::applicationName().isEmpty() || QCoreApplication::organizationName().isEmpty())
    {
        std::fprintf(stderr, "[Logger]: Application name and organization must be set for proper logging or "
                             "chrash report.\n");
        return std::make_unique<Logger>(QString());
    }
    return std::make_unique<Logger>(ResourceHandler::instance()->getLogsPath());
}

void Logger::log(const std::string& text, bool echo)
{
    hostManagers().log(QString::fromStdString(text), echo);
}

// 5 March 2030 at 14:07:09 gives 20300503140709.log. Sorting by name is therefore not sorting by
// time: 31 January (20303101) comes after 1 February (20300102).
QString Logger::fileNameFor(const QDateTime& firstLine)
{
    return firstLine.toString(QStringLiteral("yyyyddMMhhmmss")) + QStringLiteral(".log");
}

// Empty until the first line is written to disk. The mutex is not recursive, so this must not be
// called from code that already holds it, such as write().
QString Logger::logFilePath() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return logFile;
}

// Called by write() with the mutex held. logFile is set even when the folder cannot be had, so the
// folder is not tried again for later lines.
void Logger::openLogFile(const QDateTime& now)
{
    logName = fileNameFor(now);
    logFile = logsPath + QLatin1Char('/') + logName;
    logs = HostFolder(logsPath, true);
    if (!logs)
        std::fprintf(stderr, "[Logger]: Cannot create log path.\n");
}

void Logger::write(const QString& text, bool echo)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Masked once, ahead of both outputs, so neither the echo nor the file shows the home path.
    const QString masked = HostFolders::maskHomePath(text);
    if (echo)
    {
        std::fputs(masked.toUtf8().constData(), stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
    if (logsPath.isEmpty())
        return;

    const QDateTime now = QDateTime::currentDateTime();
    if (logFile.isEmpty())
        openLogFile(now);
    const QByteArray line = (QLatin1Char('[') + now.toString(QStringLiteral("hh:mm:ss")) +
                             QStringLiteral("] ") + masked + QLatin1Char('\n'))
                                .toUtf8();
    QString reason;
    const bool written = appendToFile(logs, logName, line, &reason);
    // Said once until a line is written again: every later line would say the same.
    if (!written && !writeFailing)
        std::fprintf(stderr, "[Logger]: %s: \"%s\n", reason.toLocal8Bit().constData(),
                     logFile.toLocal8Bit().constData());
    // A run of fail, fail, success, fail prints two messages: for the first and the last.
    writeFailing = !written;
}

void logWithEcho(const QString& text)
{
    hostManagers().log(text, true);
}

void printError(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace QtUI
