#include "qtuimodule/common/services/Logger.h"

#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/HostManagers.h"
#include "qtuimodule/common/services/InstanceLock.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/UserFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace QtUI
{

Logger::Logger(const QString& logsPath) : logsPath(logsPath) {}

Logger::~Logger()
{
    // Logs are kept only when the program did not end normally. This runs at process exit, after
    // the application object, so plain file-system calls do the listing.
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path logs = logsPath.toStdString();
    if (logsPath.isEmpty() || !fs::is_directory(logs, error))
        return;
    // The logs folder lies in the output folder; while another client runs there, the
    // files are that client's open log.
    if (InstanceLock::isHeldElsewhere(QDir::cleanPath(logsPath + QStringLiteral("/.."))))
        return;
    for (const fs::directory_entry& entry : fs::directory_iterator(logs, error))
    {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if ((extension == ".log" || extension == ".plist") && entry.is_regular_file(error))
            fs::remove(entry.path(), error);
    }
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

QString Logger::fileNameFor(const QDateTime& firstLine)
{
    return firstLine.toString(QStringLiteral("yyyyddMMhhmmss")) + QStringLiteral(".log");
}

QString Logger::logFilePath() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return logFile;
}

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
    if (!appendToFile(logs, logName, line, &reason))
        std::fprintf(stderr, "[Logger]: %s: \"%s\n", reason.toLocal8Bit().constData(),
                     logFile.toLocal8Bit().constData());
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
