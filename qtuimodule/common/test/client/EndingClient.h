#pragma once

// The client as a program of its own that its user's session tells to end: started, told, and what
// it left looked at, for the cases that start the program from its entry.
#include "platform/server/testing/ServerProcess.h"
#include "qtuimodule/common/services/InstanceLock.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/SettingsStore.h"
#include "qtuimodule/common/start/DesktopClient.h"
#include "zu/testing/Eventually.h"
#include "zu/testing/Processes.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// How long a case waits for a state it needs: a watchdog against a hang, never a bound on the
// time a loaded machine takes.
constexpr int stateWaitMs = 120000;

// The settings file and the results folder of the program that runCycle starts; an application
// object of that program's identity is made for the look and goes again.
struct ClientFolders
{
    QString settingsFile;
    QString results;
    QString logs;
    QString output;
};

inline ClientFolders clientFolders(bool consentGiven)
{
    static char name[] = "corvane_client";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    QtUI::DesktopClient identity(argc, argv);
    QtUI::DesktopClient::setApplicationName(QStringLiteral("Corvane"));
    QtUI::ResourceHandler* resourceHandler = QtUI::ResourceHandler::instance();
    if (consentGiven)
    {
        EXPECT_TRUE(resourceHandler->setEulaAccepted());
        EXPECT_TRUE(resourceHandler->setPrivacyAccepted());
    }
    return {QtUI::SettingsStore::filePath(), resourceHandler->getResultsPath(),
            resourceHandler->getLogsPath(), resourceHandler->getOutputPath()};
}

inline QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The processes a case's work leaves behind. The case's process adopts, as their subreaper, every
// process its children leave orphaned, however they went (dbus-launch starts a bus daemon that
// leaves its session): what is left is looked for in the case's own process tree, never by a name
// on the whole machine. Whatever is left is ended with the case.
class LeftProcesses
{
public:
    // kept: processes the case runs itself beside the work (a server), not counted as left.
    explicit LeftProcesses(std::vector<qint64> kept = {}) : kept(std::move(kept))
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    ~LeftProcesses()
    {
        for (const qint64 pid : running())
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    LeftProcesses(const LeftProcesses&) = delete;
    LeftProcesses& operator=(const LeftProcesses&) = delete;

    // "<pid> <command>" of each child of this process that runs.
    QStringList named() const
    {
        QStringList names;
        for (const qint64 pid : running())
        {
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
            const QByteArray line = command.open(QIODevice::ReadOnly) ? command.readAll() : QByteArray();
            names << QString::number(pid) + ' ' +
                         QString::fromLocal8Bit(line).replace(QChar('\0'), ' ').trimmed();
        }
        return names;
    }

private:
    // Ended processes that nobody waited for yet are no longer there.
    std::vector<qint64> running() const
    {
        std::vector<qint64> pids;
        for (const QString& entry :
             QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
            if (!number || !stat.open(QIODevice::ReadOnly))
                continue;
            // "<pid> (<command>) <state> <parent> ...": the command may hold spaces and brackets.
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[0] != "Z" && fields[1].toLongLong() == ::getpid() &&
                std::find(kept.begin(), kept.end(), pid) == kept.end())
                pids.push_back(pid);
        }
        return pids;
    }

    const std::vector<qint64> kept;
};

// A client process the user's session tells to end: started as a user's shell starts a program (a
// process group of its own, the end signals neither blocked nor ignored), with a temporary folder of
// its own, no session bus and no server, so that it waits at a box; its output merged and kept as
// it comes. A child process of the tests' one kind, whose watchdog ends a client that hangs.
class EndingClient
{
public:
    explicit EndingClient(const QString& temporary)
        : environment{"TMPDIR=" + temporary.toStdString(),
                      "CORVANE_SERVER_URL=" + corvane::testing::ServerProcess::unusedUrl(),
                      "DBUS_SESSION_BUS_ADDRESS"}
    {
    }

    // program a path or a name looked up in PATH (nohup); false when it did not start.
    bool start(const QString& program, const QStringList& arguments)
    {
        zutest::Program started({program.toStdString()}, environment);
        for (const QString& argument : arguments)
            started.arguments.push_back(argument.toStdString());
        started.output = zutest::Program::Output::KEPT;
        started.errorsWithOutput = true;
        process = std::make_unique<zutest::ChildProcess>(started, lifeTime);
        if (process->pid() <= 0)
            output = QByteArray::fromStdString(process->end().why);
        return process->pid() > 0;
    }

    pid_t pid() const { return process ? process->pid() : -1; }

    // Until the output so far, or what reached looks at beside it (a window on the display), shows
    // the state, looked at after each interval; false when it ended first, or a generous watchdog
    // ran out.
    bool waitFor(const std::function<bool(const QByteArray& output)>& reached,
                 std::chrono::milliseconds interval = zutest::betweenLooks)
    {
        bool shown = false;
        zutest::eventually(
            [&]
            {
                const bool ended = process->hasEnded();
                output = QByteArray::fromStdString(process->saidSoFar());
                shown = reached(output);
                return shown || ended;
            },
            interval);
        return shown;
    }

    void send(const std::vector<int>& sent) const
    {
        for (const int signal : sent)
            process->signal(signal);
    }

    // Until it ends; true when it did by itself, not killed by its watchdog.
    bool waitForEnd()
    {
        const zutest::ChildEnd& ended = end();
        return ended.how != zutest::ChildEnd::HUNG && ended.how != zutest::ChildEnd::NOT_STARTED;
    }

    // How it ended, once it has; its output then is all it said.
    const zutest::ChildEnd& end()
    {
        const zutest::ChildEnd& ended = process->end();
        output = QByteArray::fromStdString(ended.said);
        return ended;
    }

    // Set over the case's own for the program, or left out of it ("NAME"), before its start.
    std::vector<std::string> environment;
    QByteArray output;
    std::unique_ptr<zutest::ChildProcess> process;

private:
    // Its start, the states a case waits for, and its end, each of which may take a loaded machine
    // a while (a first compile on two busy cores).
    static constexpr std::chrono::seconds lifeTime = std::chrono::minutes(10);
};

// Ended as a quit: nothing of the program's left in its temporary folder, its log and its lock's
// holder gone, no process of it left.
inline void expectEndedAsAQuit(EndingClient& client, const char* heard, const QString& temporary,
                               const ClientFolders& folders, const LeftProcesses& left)
{
    const zutest::ChildEnd& end = client.end();
    EXPECT_EQ(end.how, zutest::ChildEnd::EXITED) << "ended by the signal itself: " << end.why;
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(client.output.contains(QByteArray("[DesktopClient] Told to end (") + heard + ")"))
        << client.output.toStdString();
    EXPECT_EQ(
        QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList())
        << "the socket for a second start, and nothing else of the program's";
    EXPECT_EQ(QDir(folders.logs).entryList({QStringLiteral("*.log")}, QDir::Files), QStringList())
        << "the log removed as at a normal end";
    EXPECT_EQ(bytesOf(QtUI::InstanceLock::lockFilePath(folders.output)), QByteArray())
        << "the lock let go, no holder named";
    EXPECT_EQ(left.named(), QStringList()) << "no bus, nor any other process, outlives the program";
}

// The end signals a handler was installed for in the process, by /proc.
inline std::set<int> caughtSignals(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
        {
            const qulonglong caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
            std::set<int> handled;
            for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
                if (caught & (1ULL << (signal - 1)))
                    handled.insert(signal);
            return handled;
        }
    return {};
}
