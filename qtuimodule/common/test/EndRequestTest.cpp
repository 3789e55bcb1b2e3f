#include "qtuimodule/common/services/EndRequest.h"

#include "zu/EndSignals.h"
#include "zu/testing/Eventually.h"
#include "zu/testing/PendingSignals.h"
#include "zu/testing/Processes.h"

#include <QCoreApplication>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

// A client whose event loop is held up (a wait for a lock, a quit under way) until its parent says
// "go"; then it runs the loop until told to end, and says with what signal.
int heldClient(const zutest::ParentEnds& parent)
{
    zu::blockEndSignals();
    static char name[] = "corvane_client";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    QCoreApplication application(argc, argv);
    QtUI::EndRequest::listen();
    QString heard;
    QtUI::EndRequest::watch(&application,
                            [&](const QString& signal)
                            {
                                heard = signal;
                                application.quit();
                            });
    if (!parent.say("held\n") || parent.nextLine() != "go")
        return 2;
    application.exec();
    return parent.say(heard.toStdString()) ? 0 : 3;
}

// Each end signal is read when it comes, whatever the event loop is doing: Ctrl-C pressed again
// while the loop is held ends the process at once, killed by SIGINT; another signal after the first
// is the same quit, which the loop carries out once it runs.
TEST(EndRequest, EachSignalIsHeardWhileTheEventLoopIsHeld)
{
    const struct
    {
        const char* name;
        std::vector<int> sent;
        bool killed; // else it quits once the loop runs, naming the first signal
    } cases[] = {
        {"Ctrl-C", {SIGINT}, false},
        {"Ctrl-C, then a closed terminal", {SIGINT, SIGHUP}, false},
        {"Ctrl-\\, then Ctrl-C", {SIGQUIT, SIGINT}, true},
        {"Ctrl-C twice", {SIGINT, SIGINT}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zutest::ChildProcess client(heldClient);
        ASSERT_EQ(client.nextLine(), "held") << client.end().why;
        for (const int signal : c.sent)
        {
            ::kill(client.pid(), signal);
            // One after another, as a user presses the keys: a signal sent again before the first
            // was read would be one.
            ASSERT_TRUE(zutest::eventually([&] { return !zutest::signalWaiting(client.pid(), signal); }))
                << sigabbrev_np(signal) << " not read while the event loop is held";
        }
        if (!c.killed)
            client.tell("go");
        const zutest::ChildEnd& end = client.end();
        if (c.killed)
        {
            EXPECT_EQ(end.how, zutest::ChildEnd::SIGNALLED) << end.why;
            EXPECT_EQ(end.status, SIGINT) << end.why;
        }
        else
        {
            EXPECT_TRUE(end.exitedWith(0)) << end.why;
            EXPECT_EQ(end.said, std::string("SIG") + sigabbrev_np(c.sent.front()));
        }
    }
}

} // namespace
