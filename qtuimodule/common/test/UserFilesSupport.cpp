#include "qtuimodule/common/test/UserFilesSupport.h"

#include "testfw/TestResult.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace userfiles
{

namespace
{

// How long a case waits for a child process: a watchdog against a hang.
constexpr int watchdogMs = 120000;
// The user "nobody" of Debian.
constexpr uid_t nobody = 65534;

} // namespace

std::string inChild(const std::function<void()>& prepare, const std::function<std::string()>& work)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0)
    {
        ::close(channel[0]);
        prepare();
        const std::string report = work();
        const ssize_t written = ::write(channel[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    pollfd readable{channel[0], POLLIN, 0};
    char buffer[4096];
    bool ended = false;
    while (!ended && poll(&readable, 1, watchdogMs) > 0)
    {
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        ended = got <= 0;
        if (got > 0)
            report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    if (!ended)
    {
        kill(child, SIGKILL);
        report += " [the child hung]";
    }
    waitpid(child, nullptr, 0);
    return report;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void makeSparse(const QString& path, qint64 size)
{
    writeBytes(path, QByteArray());
    ASSERT_EQ(truncate(QFile::encodeName(path).constData(), size), 0) << std::strerror(errno);
}

void makeFifo(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0) << std::strerror(errno);
}

bool isFifo(const QString& path)
{
    struct stat info;
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

std::string linkTarget(const QString& path)
{
    char target[4096];
    const ssize_t length = readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

std::string resultListJson(const std::string& testId, const std::string& deviceName)
{
    tfw::TestResult result;
    result.test_id = testId;
    result.status = tfw::TestResult::OK;
    result.score = 12.5;
    result.unit = "mhash/sec";
    result.compute_result.configId = 0;
    result.compute_result.device_name = deviceName;
    return tfw::writeTestResultList({result}, false);
}

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
    {
        const QString path = folder + "/" + name;
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            for (const QString& below : filesBelow(path))
                files << name + "/" + below;
        else
            files << name;
    }
    files.sort();
    return files;
}

std::string inChildWithFileSizeLimit(rlim_t limit, const std::function<std::string()>& work)
{
    return inChild(
        [limit]
        {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit bound{limit, limit};
            setrlimit(RLIMIT_FSIZE, &bound);
        },
        work);
}

std::string inChildAsAnotherUser(const std::function<std::string()>& work)
{
    return inChild(
        []
        {
            if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
                _exit(1);
        },
        work);
}

} // namespace userfiles
