/*
 * Prepares files of several kinds for the tests, reads back what is on the disk, and runs work in
 * child processes. The size-limited child and the child of another user differ only in the step
 * they hand to inChild as prepare; it runs in the child, so the test process keeps its own limits
 * and user.
 */
#include "qtuimodule/common/test/UserFilesSupport.h"

#include "testfw/TestResult.h"
#include "zu/testing/Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace userfiles
{

namespace
{

// The user "nobody" of Debian.
constexpr uid_t nobody = 65534;

} // namespace

// The child exits with 0 only if its report was passed on; otherwise the returned text starts with
// "[the child", which sets it apart from a plain report.
std::string inChild(const std::function<void()>& prepare, const std::function<std::string()>& work)
{
    zutest::ChildProcess child(
        [&](const zutest::ParentEnds& parent)
        {
            prepare();
            return parent.say(work()) ? 0 : 1;
        });
    const zutest::ChildEnd& end = child.end();
    // First, so that no report of a child that did not end well reads as a skip.
    return end.exitedWith(0) ? end.said : "[the child " + end.why + "] " + end.said;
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

// truncate needs an existing file, so an empty one is made first and then extended without writing
// data.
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

// lstat looks at the path itself without opening it, so a FIFO cannot block here and a link to one
// gives false.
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

// Links to folders are named but not entered, so a link cycle cannot recurse for ever; an empty
// folder adds nothing.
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
            // By default SIGXFSZ would kill the child at the limit; ignored, it lets the write
            // fail with EFBIG.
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
            // The group goes first, since after setuid the process may no longer change it.
            if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
                _exit(1);
        },
        work);
}

} // namespace userfiles
