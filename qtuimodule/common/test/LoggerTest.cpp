/*
 * Runs the logger against log folders in temporary directories and checks what reaches the file,
 * standard output and standard error. Most cases build a logger of their own on a path that does
 * not exist yet, write lines, then read the file back while the logger still lives, so a line has
 * to be on disk when write returns. The destructor is under test too, since it empties the folder.
 * The last two cases leave the fixture: one changes the process-wide organisation name for a
 * moment, the other shuts the shared managers down in a child process.
 */
#include "qtuimodule/common/services/Logger.h"

#include "qtuimodule/common/services/HostManagers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using QtUI::Logger;

namespace
{

// A file that does not open gives an empty list, so callers check the size before they index.
// Empty lines are dropped: the break that ends the last line does not count as one more, and a
// stray blank line would go unnoticed.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The search resumes one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa".
int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class LoggerTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Nothing creates this folder beforehand; a case either leaves that to the logger or makes it
    // itself.
    QString logsPath() const { return dir.path() + "/output/logs"; }
};

TEST(LoggerFileName, DayComesBeforeMonth)
{
    // 2 January 2015, 09:03:07 becomes 2015 02 01 09 03 07, with every part padded to two digits.
    // Sorting by name is therefore not sorting by date.
    EXPECT_EQ(Logger::fileNameFor(QDateTime(QDate(2015, 1, 2), QTime(9, 3, 7))), "20150201090307.log");
    EXPECT_EQ(Logger::fileNameFor(QDateTime(QDate(2014, 7, 30), QTime(14, 5, 9))), "20143007140509.log");
}

TEST_F(LoggerTest, FirstLineNamesTheFileAndEveryLineIsTimed)
{
    const QDateTime before = QDateTime::currentDateTime();
    Logger logger(logsPath());
    logger.write("[Test]: first", false);
    logger.write("second\nwith a break", false);
    const QDateTime after = QDateTime::currentDateTime();

    const QStringList files = QDir(logsPath()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(logsPath() + "/" + files.first(), logger.logFilePath());
    // The clock may pass into the next second during the writes, so the name may carry the second
    // seen before or after them.
    EXPECT_TRUE(files.first() == Logger::fileNameFor(before) || files.first() == Logger::fileNameFor(after))
        << files.first().toStdString();

    const QStringList lines = readLines(logger.logFilePath());
    // Two writes make three lines: a break inside a text is kept as it is, and what follows it
    // gets no time of its own.
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression timed("^\\[\\d\\d:\\d\\d:\\d\\d\\] (.*)$");
    // Without a match captured(1) is empty, so these comparisons check the time stamp as well as
    // the text.
    EXPECT_EQ(timed.match(lines[0]).captured(1), "[Test]: first");
    EXPECT_EQ(timed.match(lines[1]).captured(1), "second");
    EXPECT_EQ(lines[2], "with a break");
}

TEST_F(LoggerTest, EchoGoesToStandardOutputWithoutTimeAndHomeIsMasked)
{
    Logger logger(logsPath());
    // The home folder stands in the line twice, so masking just the first occurrence would fail.
    const QString line = "[Test]: " + QDir::homePath() + "/a and " + QDir::homePath() + "/b";
    testing::internal::CaptureStdout();
    logger.write(line, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Test]: ~/a and ~/b\n");
    const QStringList lines = readLines(logger.logFilePath());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith("] [Test]: ~/a and ~/b")) << lines[0].toStdString();
}

TEST_F(LoggerTest, EchoStillHappensWhenTheFileCannotBeWritten)
{
    // A plain file where a folder is needed makes creating the path fail whatever rights the user
    // has.
    QFile blocker(dir.path() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Logger logger(dir.path() + "/blocked/logs");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The capture began after the logger was built, so the single message about the path has to
    // come from these writes, not from the constructor.
    for (int line = 0; line < 3; ++line)
        logger.write("still shown", true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still shown\nstill shown\nstill shown\n");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(errors, "[Logger]: Cannot create log path.\n"), 1) << errors;
    // The file's own failure, named, once for the three lines.
    EXPECT_EQ(countOf(errors, ": \"" + logger.logFilePath().toStdString() + "\n"), 1) << errors;
}

// A line that cannot reach the file is reported on standard error, naming the file, when the
// failure begins; not again for each later line, but again once a line got through and the file
// fails anew.
TEST_F(LoggerTest, AFailingFileIsReportedWhenTheFailureBegins)
{
    Logger logger(logsPath());
    logger.write("first", false);
    const QString file = logger.logFilePath();
    ASSERT_TRUE(QFile::exists(file));
    // Rows 1 to 3 are one failure, reported once; rows 4 and 5 get through and end it; row 6
    // begins a second failure and is reported again, row 7 is not.
    const struct
    {
        bool blocked; // a folder stands at the file's name
        bool reported;
    } lines[] = {
        {true, true},   {true, false}, {true, false}, {false, false},
        {false, false}, {true, true},  {true, false},
    };
    const std::string named = ": \"" + file.toStdString() + "\n";
    int number = 0;
    for (const auto& line : lines)
    {
        SCOPED_TRACE(++number);
        // The name changes hands only when a row differs from the one before. Removing the file
        // works at row 6 because rows 4 and 5 wrote it anew. The write is expected to fail at
        // once, so the logger has to reach the file by its name each time.
        if (line.blocked && !QFileInfo(file).isDir())
        {
            ASSERT_TRUE(QFile::remove(file) && QDir().mkdir(file));
        }
        if (!line.blocked && QFileInfo(file).isDir())
        {
            ASSERT_TRUE(QDir().rmdir(file));
        }
        testing::internal::CaptureStderr();
        logger.write("line", false);
        const std::string errors = testing::internal::GetCapturedStderr();
        if (line.reported)
        {
            EXPECT_EQ(errors.rfind("[Logger]: ", 0), 0u) << errors;
            EXPECT_EQ(countOf(errors, named), 1) << errors;
        }
        else
        {
            EXPECT_EQ(errors, "");
        }
    }
    // The last row leaves the folder standing at the file's name; it goes before the logger's
    // destructor runs.
    QDir().rmdir(file);
}

TEST_F(LoggerTest, DestructionRemovesLogAndPlistFilesOnly)
{
    QDir().mkpath(logsPath());
    for (const char* name : {"old.log", "OLD2.LOG", "crash.plist", "keep.txt"})
    {
        QFile file(logsPath() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    {
        Logger logger(logsPath());
        logger.write("line", false);
    }
    // The logger's own file is gone as well, and OLD2.LOG shows that the ending is matched in
    // either case.
    EXPECT_EQ(QDir(logsPath()).entryList(QDir::Files), QStringList{"keep.txt"});
}

TEST_F(LoggerTest, LinesFromSeveralThreadsStayWhole)
{
    Logger logger(logsPath());
    constexpr int threads = 6;
    constexpr int perThread = 50;
    // The long payload gives a torn line more room to show: a piece of another thread's line
    // inside it breaks the pattern below, or the count of 6 * 50 = 300.
    const QString payload(200, QChar('x'));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t]
            {
                for (int i = 0; i < perThread; ++i)
                    logger.write(QString("thread %1 line %2 %3").arg(t).arg(i).arg(payload), false);
            });
    for (std::thread& worker : workers)
        worker.join();

    const QStringList lines = readLines(logger.logFilePath());
    ASSERT_EQ(lines.size(), threads * perThread);
    // One digit is allowed for the thread, so the number of threads must stay at ten or below. The
    // order of the lines is left open.
    const QRegularExpression whole("^\\[\\d\\d:\\d\\d:\\d\\d\\] thread \\d line \\d+ x{200}$");
    for (const QString& line : lines)
        EXPECT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
}

TEST(LoggerNames, WithoutApplicationNamesLinesAreOnlyEchoed)
{
    const QString organisation = QCoreApplication::organizationName();
    QCoreApplication::setOrganizationName(QString());
    testing::internal::CaptureStderr();
    std::unique_ptr<Logger> logger(Logger::createForApplication());
    const std::string errors = testing::internal::GetCapturedStderr();
    // The name belongs to the whole process, so it is put back before the first check.
    QCoreApplication::setOrganizationName(organisation);
    EXPECT_NE(errors.find("[Logger]: Application name and organization must be set"), std::string::npos);

    testing::internal::CaptureStdout();
    logger->write("echoed", true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "echoed\n");
    EXPECT_TRUE(logger->logFilePath().isEmpty());
}

// The child ends with 0 if nothing was echoed after the shutdown and with 2 otherwise. _Exit skips
// exit handlers and static destructors, so the explicit shutdown alone decides the result.
TEST(LoggerShutdown, LinesAfterTheLoggerIsGoneAreDropped)
{
    // In a child process, so the process-wide managers of the other tests stay.
    EXPECT_EXIT(
        {
            Logger::log("before shutdown", false);
            QtUI::hostManagers().shutdown();
            testing::internal::CaptureStdout();
            Logger::log("after shutdown", true);
            std::_Exit(testing::internal::GetCapturedStdout().empty() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
