#include "qtuimodule/common/services/InstanceLock.h"

#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "zu/testing/LocksKept.h"
#include "zu/testing/Processes.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using QtUI::InstanceLock;
using State = QtUI::InstanceLock::State;

namespace
{

// Another process holding a folder's lock, as a running client does, until the test ends
// it: one shell that takes the lock with flock(1), writes what it is given into the file (as an
// earlier version wrote its id) and becomes the sleep holding it.
class OtherHolder
{
public:
    explicit OtherHolder(const QString& folder, const QString& written = QString())
        : process(zutest::Program{
              {"/bin/sh", "-c",
               "exec 9>\"$0\"; flock -x 9; printf %s \"$1\" >&9; echo locked; exec sleep infinity",
               QFile::encodeName(InstanceLock::lockFilePath(folder)).toStdString(), written.toStdString()},
              {}})
    {
    }
    // flock(1) has ended by then, so only the shell, now the sleep, holds the lock.
    bool locked() { return process.nextLine() == "locked"; }
    void end()
    {
        process.kill();
        process.end();
    }
    zutest::ChildProcess process;
};

class InstanceLockTest : public ::testing::Test
{
protected:
    QString output() const { return dir.path() + "/output"; }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(output() + "/logs")); }
    // A case that shows the lock held skips where the file system keeps none.
    bool locksKept() const { return zutest::locksKept(QFile::encodeName(output()).toStdString()); }
    // The log a client that still runs keeps open in the folder.
    static bool writeARunningClientsLog(const QString& logs)
    {
        QFile running(logs + "/20261412220000.log");
        return running.open(QIODevice::WriteOnly);
    }
    QTemporaryDir dir;
};

TEST_F(InstanceLockTest, OneHolderPerFolderUntilItEnds)
{
    if (!locksKept())
        GTEST_SKIP() << zutest::noLocksKept;
    {
        InstanceLock first(output());
        EXPECT_EQ(first.state(), State::Held);
        // The holder itself is not "elsewhere"; a second lock of this process is refused.
        EXPECT_FALSE(InstanceLock::isHeldElsewhere(output()));
        EXPECT_EQ(InstanceLock(output()).state(), State::HeldElsewhere);
        // Another folder is free.
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/other"));
        EXPECT_EQ(InstanceLock(dir.path() + "/other").state(), State::Held);
    }
    EXPECT_FALSE(InstanceLock::isHeldElsewhere(output()));

    OtherHolder other(output());
    ASSERT_TRUE(other.locked());
    EXPECT_TRUE(InstanceLock::isHeldElsewhere(output()));
    EXPECT_EQ(InstanceLock(output()).state(), State::HeldElsewhere);
    // The same folder named another way.
    EXPECT_EQ(InstanceLock(output() + "/logs/..").state(), State::HeldElsewhere);
    other.end();
    EXPECT_FALSE(InstanceLock::isHeldElsewhere(output()));
    EXPECT_EQ(InstanceLock(output()).state(), State::Held);
}

// Work that must not meet a client (the logs' removal at exit) runs under the folder's lock: a
// start meanwhile is refused, so no client's new log is removed after a look found the folder free.
// It runs under this process's own hold too, and not while another process holds the lock.
TEST_F(InstanceLockTest, WorkWhileNoOtherHoldsRunsUnderTheLockAndNeverBesideAnotherHolder)
{
    if (!locksKept())
        GTEST_SKIP() << zutest::noLocksKept;
    State startedMeanwhile = State::Unavailable;
    EXPECT_TRUE(InstanceLock::whileNoOtherHolds(output(),
                                                [&] { startedMeanwhile = InstanceLock(output()).state(); }));
    EXPECT_EQ(startedMeanwhile, State::HeldElsewhere);
    EXPECT_EQ(InstanceLock(output()).state(), State::Held);

    {
        const InstanceLock own(output());
        ASSERT_EQ(own.state(), State::Held);
        bool ran = false;
        EXPECT_TRUE(InstanceLock::whileNoOtherHolds(output(), [&] { ran = true; }));
        EXPECT_TRUE(ran);
        EXPECT_EQ(own.state(), State::Held);
    }

    OtherHolder other(output());
    ASSERT_TRUE(other.locked());
    bool ran = false;
    EXPECT_FALSE(InstanceLock::whileNoOtherHolds(output(), [&] { ran = true; }));
    EXPECT_FALSE(ran);
}

// A running client in a pid namespace of its own may have this process's id: the lock decides,
// never an id in the file. Its folder is held elsewhere, no work runs beside it, and a refused
// start's exit leaves its logs.
TEST_F(InstanceLockTest, AnotherHolderWithThisProcesssIdIsAnotherHolder)
{
    if (!locksKept())
        GTEST_SKIP() << zutest::noLocksKept;
    const QString logs = output() + "/logs";
    ASSERT_TRUE(writeARunningClientsLog(logs));
    OtherHolder other(output(), QString::number(::getpid()) + "\n");
    ASSERT_TRUE(other.locked());
    EXPECT_TRUE(InstanceLock::isHeldElsewhere(output()));
    bool ran = false;
    EXPECT_FALSE(InstanceLock::whileNoOtherHolds(output(), [&] { ran = true; }));
    EXPECT_FALSE(ran);
    {
        QtUI::Logger logger(logs);
        logger.write("refused start", false);
    }
    EXPECT_EQ(QDir(logs).entryList({"*.log"}, QDir::Files).size(), 2) << "the running client's log stays";
}

TEST_F(InstanceLockTest, AFolderWithoutALockFileIsNotGuarded)
{
    const InstanceLock missing(dir.path() + "/missing");
    EXPECT_EQ(missing.state(), State::Unavailable);
    EXPECT_EQ(missing.problem().toStdString(),
              (InstanceLock::lockFilePath(missing.folder()) + ": its folder does not open").toStdString());
    EXPECT_FALSE(InstanceLock::isHeldElsewhere(dir.path() + "/missing"));
    EXPECT_FALSE(InstanceLock::isHeldElsewhere(output()));
}

using FileLayerInstanceLock = InstanceLockTest;

// The lock file is written (the holder's id) and emptied at the end, never through a link or a
// second name. A second name planted in its place (a hard link of a file kept elsewhere) is
// replaced by a fresh lock file, the file elsewhere left as it was, and the folder stays guarded:
// a second start is refused. A link there is never opened, and no client may start on the folder:
// the lock file and the reason are named.
TEST_F(FileLayerInstanceLock, ALinkInPlaceOfTheLockFileIsNotFollowed)
{
    const QString target = dir.path() + "/kept.txt";
    for (const bool hard : {false, true})
    {
        SCOPED_TRACE(hard ? "second name" : "link");
        QFile::remove(InstanceLock::lockFilePath(output()));
        {
            QFile kept(target);
            ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
            ASSERT_EQ(kept.write("the user's own file\n"), 20);
        }
        const QByteArray from = QFile::encodeName(target);
        const QByteArray to = QFile::encodeName(InstanceLock::lockFilePath(output()));
        ASSERT_EQ(
            hard ? ::link(from.constData(), to.constData()) : ::symlink(from.constData(), to.constData()), 0);
        {
            InstanceLock lock(output());
            // Where the file system keeps no locks nothing is held, nor a second name replaced.
            if (hard && !zutest::locksKept(output().toStdString()))
            {
                EXPECT_EQ(lock.state(), State::Unavailable);
            }
            else if (hard)
            {
                EXPECT_EQ(lock.state(), State::Held);
                EXPECT_EQ(InstanceLock(output()).state(), State::HeldElsewhere);
            }
            else
            {
                EXPECT_EQ(lock.state(), State::Refused);
                EXPECT_EQ(lock.problem().toStdString(),
                          (InstanceLock::lockFilePath(lock.folder()) + ": a link stands at its name")
                              .toStdString());
            }
            EXPECT_FALSE(InstanceLock::isHeldElsewhere(output()));
        }
        QFile kept(target);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("the user's own file\n"));
        struct stat info;
        ASSERT_EQ(::stat(from.constData(), &info), 0);
        EXPECT_EQ(info.st_nlink, hard && !zutest::locksKept(output().toStdString()) ? 2u : 1u);
    }
}

// Notes that a window was made active: another window may take the activation back at once, so
// the activation itself is what is checked.
class ActivationSpy : public QObject
{
public:
    bool activated = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            activated = true;
        return false;
    }
};

TEST_F(InstanceLockTest, ARaiseRequestBringsTheHoldersWindowToTheFront)
{
    if (!locksKept())
        GTEST_SKIP() << zutest::noLocksKept;
    EXPECT_FALSE(InstanceLock::requestRaise(output()));
    QWidget window;
    window.resize(200, 100);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));
    // A window manager may activate a new window whatever it asks: a window shown after it takes
    // the activation from it.
    QWidget other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, guitest::windowWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isActiveWindow(); }, guitest::windowWaitMs));
    ActivationSpy spy;
    window.installEventFilter(&spy);
    {
        QObject owner;
        InstanceLock lock(output());
        lock.answerRaiseRequests(&owner);
        EXPECT_TRUE(InstanceLock::requestRaise(output()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return spy.activated; }, guitest::windowWaitMs))
            << "the window was never activated";
    }
    // Gone with its owner.
    EXPECT_FALSE(InstanceLock::requestRaise(output()));
}

// The logger's clean-up at exit leaves the logs of a client that still runs in the folder.
TEST_F(InstanceLockTest, LoggerKeepsTheLogsWhileAnotherClientHoldsTheFolder)
{
    if (!locksKept())
        GTEST_SKIP() << zutest::noLocksKept;
    const QString logs = output() + "/logs";
    ASSERT_TRUE(writeARunningClientsLog(logs));
    {
        OtherHolder other(output());
        ASSERT_TRUE(other.locked());
        ASSERT_TRUE(InstanceLock::isHeldElsewhere(output()));
        QtUI::Logger logger(logs);
        logger.write("refused start", false);
    }
    EXPECT_EQ(QDir(logs).entryList({"*.log"}, QDir::Files).size(), 2);

    // Held by this process, the clean-up runs as before.
    {
        InstanceLock own(output());
        ASSERT_EQ(own.state(), State::Held);
        QtUI::Logger logger(logs);
        logger.write("normal exit", false);
    }
    EXPECT_TRUE(QDir(logs).entryList({"*.log"}, QDir::Files).isEmpty());
}

} // namespace
