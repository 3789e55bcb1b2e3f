#include "zu/EndSignals.h"

#include <csignal>
#include <gtest/gtest.h>

namespace
{

const int allEndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// One the process was started with ignored (nohup ignores SIGHUP) stays out of the set it hears.
TEST(EndSignals, OneStartedIgnoredStaysIgnored)
{
    for (const int ignored : allEndSignals)
    {
        SCOPED_TRACE(strsignal(ignored));
        struct sigaction before = {};
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(ignored, &ignore, &before), 0);
        const sigset_t heard = zu::endSignals();
        sigaction(ignored, &before, nullptr);
        for (const int signal : allEndSignals)
            EXPECT_EQ(sigismember(&heard, signal), signal == ignored ? 0 : 1) << strsignal(signal);
    }
}

// Each end signal the process hears arrives on the pipe, in the order sent, once; one ignored at
// the start neither arrives nor ends the process.
TEST(EndSignals, EachHeardSignalArrivesOnThePipe)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGHUP, &ignore, nullptr), 0);
    const int pipe = zu::endSignalPipe();
    ASSERT_GE(pipe, 0);
    EXPECT_EQ(zu::endSignalPipe(), pipe) << "one pipe for the process";
    EXPECT_EQ(zu::nextEndSignal(pipe), 0) << "nothing heard yet";
    for (const int signal : {SIGHUP, SIGTERM, SIGINT, SIGQUIT})
        ASSERT_EQ(raise(signal), 0);
    EXPECT_EQ(zu::nextEndSignal(pipe), SIGTERM);
    EXPECT_EQ(zu::nextEndSignal(pipe), SIGINT);
    EXPECT_EQ(zu::nextEndSignal(pipe), SIGQUIT);
    EXPECT_EQ(zu::nextEndSignal(pipe), 0);
}

} // namespace
