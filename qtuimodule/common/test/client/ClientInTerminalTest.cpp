// The program as its user starts it: scripts/run.sh in a terminal, whose keys and hang-up reach it
// as a terminal sends them, and the installed client after a kernel compile, told to end by its
// session. Each case runs on a display of its own, so that its clicks and windows are its own.
#include "qtuimodule/common/home/HomePage.h"
#include "qtuimodule/common/start/ClientEntry.h"
#include "qtuimodule/common/start/MainWindow.h"
#include "qtuimodule/common/test/client/ClientDriver.h"
#include "qtuimodule/common/test/client/EndingClient.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "zu/testing/Command.h"
#include "zu/testing/Eventually.h"
#include "zu/testing/PendingSignals.h"
#include "zu/testing/Terminal.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

const QString runScript = QStringLiteral(CORVANE_SOURCE_DIR "/scripts/run.sh");

// Everything below the folder, hidden names too.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// True once a window of the client is on the X display (its licence, at a first start).
bool clientWindowShown(const std::string& display)
{
    const zutest::CommandRun windows = zutest::runCommand("xwininfo -root -tree -display " + display);
    return windows.exitCode == 0 &&
           windows.output.find("(\"corvane_client\" \"Corvane\")") != std::string::npos;
}

// The X display the script started ("run: Corvane is on the virtual display :N"), or the case's own.
std::string displayOf(const std::string& output, bool virtualDisplay)
{
    if (!virtualDisplay)
        return qgetenv("DISPLAY").toStdString();
    const QRegularExpressionMatch named =
        QRegularExpression(QStringLiteral("virtual display (:[0-9]+)")).match(QString::fromStdString(output));
    return named.hasMatch() ? named.captured(1).toStdString() : std::string();
}

// The process that serves the X display, by its lock file; 0 when none.
pid_t displayServer(const std::string& display)
{
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(QString::fromStdString(display.substr(1))));
    return lock.open(QIODevice::ReadOnly) ? static_cast<pid_t>(lock.readAll().trimmed().toLongLong()) : 0;
}

// The client the script started, by its children's names; 0 while there is none.
pid_t clientOf(pid_t script)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(script));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& child : children.readAll().split(' '))
    {
        QFile name(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child)));
        if (!child.trimmed().isEmpty() && name.open(QIODevice::ReadOnly) &&
            name.readAll().trimmed() == "corvane_client")
            return static_cast<pid_t>(child.toLongLong());
    }
    return 0;
}

// scripts/run.sh as the user starts it, over a build folder of the case's own (CORVANE_BUILD_DIR, run
// as it is: CORVANE_NO_BUILD) in which the installed programs lie beside the build's runtime library,
// plug-ins and certificates and a bundle the server publishes quickly, so that the client's output
// folder is the case's; with a temporary folder of its own and no session bus.
class ClientInTerminal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        const QString bin = build + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(temporary));
        for (const char* program : {"corvane_client", "corvane_server"})
            ASSERT_TRUE(
                QFile::copy(QStringLiteral(CORVANE_BINARY_DIR "/bin/") + program, bin + '/' + program));
        for (const char* shared : {"lib", "plugins", "certs", "pocl-cache"})
            ASSERT_TRUE(QFile::link(QStringLiteral(CORVANE_BINARY_DIR "/") + shared, build + '/' + shared));
        leanBundleCopy(CORVANE_BUNDLE_DIR, (build + QStringLiteral("/bundle")).toStdString());
    }

    // The case's environment with the script's own settings, set over it or left out of it; DISPLAY
    // only for a script on the case's display.
    std::vector<std::string> environment(bool virtualDisplay) const
    {
        std::vector<std::string> variables = {
            "TMPDIR=" + temporary.toStdString(), "CORVANE_BUILD_DIR=" + build.toStdString(),
            "CORVANE_NO_BUILD=1", "DBUS_SESSION_BUS_ADDRESS", "CORVANE_SERVER_URL"};
        if (virtualDisplay)
            variables.push_back("DISPLAY");
        return variables;
    }

    QString outputFolder() const { return build + QStringLiteral("/output"); }

    QTemporaryDir scratch;
    const QString build = scratch.filePath(QStringLiteral("build"));
    const QString temporary = scratch.filePath(QStringLiteral("tmp"));
};

// Each way a terminal tells the program to end, through the script: the client hears it and ends as
// its quit does (its log and its socket for a second start removed), or at once for a second Ctrl-C
// while the quit is held up, here by a display that stopped answering; the server stops after it,
// told by the script (SIGTERM), never by the terminal; nothing of theirs is left, the display the
// script started included.
TEST_F(ClientInTerminal, EachKeyAndAClosedTerminalEndTheProgramAndThenTheServer)
{
    enum class Way
    {
        CTRL_C,
        CTRL_BACKSLASH,
        CLOSED,               // the terminal this script leads closes
        CLOSED_UNDER_A_SHELL, // and the user's shell passes the hang-up on to its job
        CTRL_C_TWICE_HELD,    // the second while the client waits for its display
    };
    const struct
    {
        const char* name;
        Way way;
        bool virtualDisplay;
        int scriptStatus;
        // In the client's output, where the terminal is still open and the client can say it.
        const char* heard;
    } cases[] = {
        {"Ctrl-C", Way::CTRL_C, false, 128 + SIGINT, "SIGINT"},
        {"Ctrl-\\ on a virtual display", Way::CTRL_BACKSLASH, true, 128 + SIGQUIT, "SIGQUIT"},
        {"a closed terminal", Way::CLOSED, false, 128 + SIGHUP, nullptr},
        {"a closed terminal under a shell, on a virtual display", Way::CLOSED_UNDER_A_SHELL, true,
         128 + SIGHUP, nullptr},
        {"Ctrl-C twice while the display holds the client up, on a virtual display", Way::CTRL_C_TWICE_HELD,
         true, 128 + SIGINT, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const LeftProcesses left;
        std::vector<std::string> command = {"/bin/bash", runScript.toStdString()};
        if (c.virtualDisplay)
            command.push_back("--virtual-display");
        zutest::TerminalProgram script(zutest::Program{command, environment(c.virtualDisplay)});
        std::string display;
        ASSERT_TRUE(zutest::eventually(
            [&]
            {
                display = displayOf(script.output(), c.virtualDisplay);
                return !display.empty() && clientWindowShown(display);
            },
            zutest::betweenProgramStarts))
            << "the licence of a first start never showed: " << script.output();
        pid_t stopped = 0;
        switch (c.way)
        {
        case Way::CTRL_C:
            EXPECT_TRUE(script.press(zutest::TerminalProgram::ctrlC)) << script.output();
            break;
        case Way::CTRL_BACKSLASH:
            EXPECT_TRUE(script.press(zutest::TerminalProgram::ctrlBackslash)) << script.output();
            break;
        case Way::CLOSED:
            script.close();
            break;
        case Way::CLOSED_UNDER_A_SHELL:
            script.close();
            ::kill(-script.pid(), SIGHUP);
            break;
        case Way::CTRL_C_TWICE_HELD:
        {
            // The display stops answering: the client's event loop, and so its quit, wait for it.
            stopped = displayServer(display);
            const pid_t client = clientOf(script.pid());
            ASSERT_GT(stopped, 0) << display;
            ASSERT_GT(client, 0);
            ::kill(stopped, SIGSTOP);
            EXPECT_TRUE(script.press(zutest::TerminalProgram::ctrlC)) << script.output();
            // Pressed again once the client has taken the first: two at once would be one.
            EXPECT_TRUE(zutest::eventually([&] { return !zutest::signalWaiting(client, SIGINT); }))
                << "the first Ctrl-C never read";
            EXPECT_TRUE(script.press(zutest::TerminalProgram::ctrlC)) << script.output();
            // The display goes on once the client has ended and the script has gone on to stop the
            // server, so that it can stop the display too.
            EXPECT_TRUE(script.waitFor("[corvane_server] stopping on")) << script.output();
            ::kill(stopped, SIGCONT);
            break;
        }
        }
        const zutest::ChildEnd& end = script.end();
        EXPECT_TRUE(end.exitedWith(c.scriptStatus)) << end.why << '\n' << end.said;
        if (c.way != Way::CLOSED && c.way != Way::CLOSED_UNDER_A_SHELL)
        {
            const std::size_t serverStopped = end.said.find("[corvane_server] stopping on ");
            EXPECT_NE(serverStopped, std::string::npos) << end.said;
            EXPECT_EQ(end.said.find("[corvane_server] stopping on Terminated"), serverStopped)
                << "stopped by the script, once the client had ended: " << end.said;
            if (c.heard)
            {
                const std::size_t told =
                    end.said.find(std::string("[DesktopClient] Told to end (") + c.heard + ")");
                EXPECT_NE(told, std::string::npos) << end.said;
                EXPECT_GT(serverStopped, told) << end.said;
            }
        }
        const QString logs = outputFolder() + QStringLiteral("/logs");
        const QStringList leftInTemporary = entriesOf(temporary);
        if (c.way == Way::CTRL_C_TWICE_HELD)
        {
            // Ended at once: the socket its quit would have removed stays until the next start.
            EXPECT_EQ(leftInTemporary.size(), 1) << leftInTemporary.join(' ').toStdString();
            EXPECT_EQ(leftInTemporary.filter(QRegularExpression(QStringLiteral("^corvane-"))),
                      leftInTemporary)
                << leftInTemporary.join(' ').toStdString();
            for (const QString& name : leftInTemporary)
                QFile::remove(temporary + '/' + name);
            QDir(logs).removeRecursively();
        }
        else
        {
            EXPECT_EQ(QDir(logs).entryList({QStringLiteral("*.log")}), QStringList())
                << "the log removed as at a normal end";
            EXPECT_EQ(leftInTemporary, QStringList());
        }
        EXPECT_EQ(left.named(), QStringList()) << "no process of the script's outlives it";
    }
}

// A signal the user's shell started the script with ignored stays ignored for the program: under
// nohup, a closed terminal, whose shell passes the hang-up on to its jobs, ends nothing, nor does
// Ctrl-C where the shell that started the script ignores it; a logout later (SIGTERM to the script)
// ends the program as a quit, and then the server.
TEST_F(ClientInTerminal, ASignalTheUsersShellIgnoresStaysIgnored)
{
    const struct
    {
        const char* name;
        const char* command;   // run by bash -c, with the case's folder and the script as $0 and $1
        bool closeTheTerminal; // else Ctrl-C
        bool outputToNohup;    // nohup sends the output of a job in a terminal to nohup.out
    } cases[] = {
        {"nohup, a closed terminal", "cd \"$0\" && exec nohup bash \"$1\" --virtual-display", true, true},
        {"Ctrl-C ignored by the shell that starts it", "trap '' INT; exec bash \"$1\" --virtual-display",
         false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const LeftProcesses left;
        const QString nohupOutput = scratch.filePath(QStringLiteral("nohup.out"));
        QFile::remove(nohupOutput);
        zutest::TerminalProgram script(zutest::Program{
            {"/bin/bash", "-c", c.command, scratch.path().toStdString(), runScript.toStdString()},
            environment(true)});
        const auto output = [&]
        { return c.outputToNohup ? bytesOf(nohupOutput).toStdString() : script.output(); };
        std::string display;
        ASSERT_TRUE(zutest::eventually(
            [&]
            {
                display = displayOf(output(), true);
                return !display.empty() && clientWindowShown(display);
            },
            zutest::betweenProgramStarts))
            << "the licence of a first start never showed: " << output();
        if (c.closeTheTerminal)
        {
            script.close();
            ::kill(-script.pid(), SIGHUP);
        }
        else
            EXPECT_TRUE(script.press(zutest::TerminalProgram::ctrlC)) << output();
        ::kill(script.pid(), SIGTERM);
        const zutest::ChildEnd& end = script.end();
        EXPECT_TRUE(end.exitedWith(128 + SIGTERM)) << end.why;
        const std::string said = output();
        // The ignored signal came first: had it been heard, the client would name it.
        const std::size_t told = said.find("[DesktopClient] Told to end (");
        EXPECT_NE(told, std::string::npos) << said;
        EXPECT_EQ(said.find("[DesktopClient] Told to end (SIGTERM)"), told) << said;
        EXPECT_GT(said.find("[corvane_server] stopping on Terminated"), told) << said;
        EXPECT_EQ(entriesOf(temporary), QStringList());
        EXPECT_EQ(left.named(), QStringList()) << "no process of the script's outlives it";
    }
}

// A window of the program on the X display, as xwininfo finds it by its title.
struct FoundWindow
{
    std::uint32_t id = 0;
    // Its inside, without the window manager's frame; empty when no window has the title.
    QRect place;
};

FoundWindow windowNamed(const std::string& display, const QString& title)
{
    const zutest::CommandRun found = zutest::runCommand("xwininfo -display " + display + " -name " +
                                                        zutest::shellQuoted(title.toStdString()));
    if (found.exitCode != 0)
        return {};
    const QString text = QString::fromStdString(found.output);
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("Window id: (0x[0-9a-f]+)")).match(text);
    const auto field = [&text](const char* name)
    {
        const QRegularExpressionMatch match =
            QRegularExpression(QString::fromLatin1(name) + QStringLiteral(":\\s*(-?[0-9]+)")).match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return {id.hasMatch() ? id.captured(1).toUInt(nullptr, 16) : 0u,
            QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                  field("Height"))};
}

// The installed client, corvane_client of a build folder laid out as the build installs it (its
// plug-ins beside it), from its own main, after a kernel compile: a user who gave the consent at an
// earlier start starts it, answers its download question and clicks Start, and the first test's
// compile installs the OpenCL compiler's handlers of the end signals. Then the session tells it to
// end. Its kernel cache is empty and its own, so the runtime compiles.
class InstalledClientAfterACompile : public ClientInTerminal
{
protected:
    void SetUp() override
    {
        ClientInTerminal::SetUp();
        clientFolders(true);
        corvane::testing::ServerSetup setup;
        setup.bundle =
            leanBundleCopy(CORVANE_BUNDLE_DIR, scratch.filePath(QStringLiteral("served")).toStdString());
        server = std::make_unique<corvane::testing::ServerProcess>(scratch.path().toStdString(), setup);
        learnTheWay();
    }

    // The same program run here, in this process, to the main window: where its Start button lies in
    // that window, and the titles of the download question and of the main window, by which the
    // installed program's are found on the display.
    void learnTheWay()
    {
        qputenv("CORVANE_SERVER_URL", QByteArray::fromStdString(server->clientUrl()));
        ClientDriver driver;
        driver.onBox = [this](QWidget* box)
        {
            if (question.isEmpty())
                question = box->windowTitle();
        };
        driver.onMainWindow = [this](QtUI::MainWindow* window)
        {
            const auto* start = window->homePage()->findChild<QPushButton*>(QStringLiteral("startButton"));
            startButton = start->mapTo(window, start->rect().center());
            mainWindow = window->size();
            title = window->windowTitle();
            QTest::keyClick(window, Qt::Key_Escape);
        };
        static char name[] = "corvane_client";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        EXPECT_EQ(
            guitest::untilTheProgramEnds("a start-up cycle", [] { return QtUI::runClientCycle(argc, argv); }),
            0);
        ASSERT_EQ(driver.mainWindowsShown, 1) << driver.shown.join("; ").toStdString();
    }

    // Started, past its download question, a test started by a click and compiling, the compiler's
    // handlers installed; false, and why, otherwise.
    ::testing::AssertionResult startAndCompile(EndingClient& client, bool hangUpIgnored)
    {
        const QString program = build + QStringLiteral("/bin/corvane_client");
        client.environment.push_back("CORVANE_SERVER_URL=" + server->clientUrl());
        client.environment.push_back("POCL_CACHE_DIR=" +
                                     scratch.filePath(QStringLiteral("kernels")).toStdString());
        const std::string display = qgetenv("DISPLAY").toStdString();
        if (!QDir().mkpath(scratch.filePath(QStringLiteral("kernels"))) ||
            !(hangUpIgnored ? client.start(QStringLiteral("nohup"), {program}) : client.start(program, {})))
            return ::testing::AssertionFailure() << "the program did not start";
        // Answered once it has the keyboard, as the user sees it come up and presses Return.
        if (!client.waitFor(
                [&](const QByteArray&)
                {
                    const std::uint32_t box = windowNamed(display, question).id;
                    return box != 0 && guitest::focusedWindow() == box;
                },
                zutest::betweenProgramStarts) ||
            !guitest::pressKeys({Qt::Key_Return}))
            return ::testing::AssertionFailure()
                   << "no download question answered: " << client.output.toStdString();
        QRect shown;
        if (!client.waitFor([&](const QByteArray&)
                            { return !(shown = windowNamed(display, title).place).isEmpty(); },
                            zutest::betweenProgramStarts))
            return ::testing::AssertionFailure() << "no main window: " << client.output.toStdString();
        if (shown.size() != mainWindow)
            return ::testing::AssertionFailure()
                   << "its main window is " << guitest::describe(shown)
                   << ", not as large as here: " << mainWindow.width() << 'x' << mainWindow.height();
        if (!guitest::clickAt(shown.topLeft() + startButton))
            return ::testing::AssertionFailure() << "the display took no click";
        // Nothing of the program's catches SIGQUIT: the runtime's compiler does.
        if (!client.waitFor([&](const QByteArray&)
                            { return caughtSignals(client.pid()).count(SIGQUIT) > 0; }))
            return ::testing::AssertionFailure()
                   << "the compiler installed no handler of its own: " << client.output.toStdString();
        return ::testing::AssertionSuccess();
    }

    // The folders of the installed program, beside its bin folder.
    ClientFolders installedFolders() const
    {
        return {QtUI::SettingsStore::filePath(), outputFolder() + QStringLiteral("/results"),
                outputFolder() + QStringLiteral("/logs"), outputFolder()};
    }

    std::unique_ptr<corvane::testing::ServerProcess> server;
    QString question;
    QString title;
    QPoint startButton;
    QSize mainWindow;
};

// Ctrl-\ as a logout; a closed terminal's hang-ups back to back as one: each a quit. Under nohup
// the hang-up stays ignored, though the compiler installed a handler over it.
TEST_F(InstalledClientAfterACompile, EachEndSignalStillEndsItAsAQuit)
{
    const struct
    {
        const char* name;
        bool hangUpIgnored;
        std::vector<int> sent;
        const char* heard;
    } cases[] = {
        {"Ctrl-\\", false, {SIGQUIT}, "SIGQUIT"},
        // Back to back, as a closing terminal and the shell's trap send them: so many that one lands
        // while a library's one-shot handler runs.
        {"a closed terminal's hang-ups", false, std::vector<int>(1000, SIGHUP), "SIGHUP"},
        {"a closed terminal under nohup, then a logout", true, {SIGHUP, SIGTERM}, "SIGTERM"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QDir(outputFolder()).removeRecursively();
        QDir(scratch.filePath(QStringLiteral("kernels"))).removeRecursively();
        const LeftProcesses left({server->pid()});
        EndingClient client(temporary);
        ASSERT_TRUE(startAndCompile(client, c.hangUpIgnored));
        client.send(c.sent);
        ASSERT_TRUE(client.waitForEnd()) << client.output.toStdString();
        expectEndedAsAQuit(client, c.heard, temporary, installedFolders(), left);
    }
}

} // namespace
