// What a run hands its readers: the budget that counts what they keep, the log with its allowance,
// the cancel they hear.
#include "engine/files/RunContext.h"

#include "engine/files/MemoryBudget.h"
#include "zu/testing/DocText.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace
{

// Past the allowance messages are only counted; when the run ends one line says how many were
// left out, and nothing is written after it.
TEST(MessageLog, WritesItsAllowanceThenOneLineOfWhatWasLeftOut)
{
    std::ostringstream out;
    QXE::MessageLog log(out, 100);
    const std::string message(19, 'm');
    for (int i = 0; i < 10; ++i)
        log.write(message);
    EXPECT_EQ(log.written(), 100u) << "five messages and their line ends";
    EXPECT_EQ(log.leftOut(), 5);
    const std::string fitted = out.str();
    log.close();
    log.write(message);
    log.close();
    EXPECT_EQ(out.str(),
              fitted + "5 more messages left out: the run's log allowance of 100 bytes is spent\n");

    // Nothing left out, nothing said.
    std::ostringstream quiet;
    {
        QXE::MessageLog within(quiet, 100);
        within.write("one");
    }
    EXPECT_EQ(quiet.str(), "one\n");
}

// The architecture notes give the allowance in MiB; a change of the constant fails here first.
TEST(MessageLog, TheAllowanceTheDocumentsStateIsTheDefault)
{
    static_assert(QXE::MessageLog::defaultAllowance % (1 << 20) == 0, "the notes state whole MiB");
    const std::string phrase =
        "the log's allowance: " + std::to_string(QXE::MessageLog::defaultAllowance >> 20) +
        " MiB of script and node messages";
    EXPECT_NE(zutest::docText("docs/architecture.md").find(phrase), std::string::npos) << phrase;
}

TEST(MemoryBudget, ChargesUpToItsLimitAndHoldersGiveBackWhatTheyHold)
{
    QXE::MemoryBudget budget(1000);
    {
        QXE::MemoryCharge charge(&budget);
        charge.add(600, "a");
        QXE::MemoryCharge moved = std::move(charge);
        try
        {
            moved.add(401, "the rest");
            ADD_FAILURE() << "charged past the limit";
        }
        catch (const QXE::RunStop& stop)
        {
            EXPECT_EQ(stop.end, QXE::RunEnd::LimitReached);
            EXPECT_EQ(stop.text,
                      "script stopped: the rest needs 401 bytes, past the 1000 bytes one run may keep for "
                      "its scene in host and device memory together");
        }
        EXPECT_EQ(budget.used(), 600u);
        moved.replace(300, "less");
        EXPECT_EQ(budget.used(), 300u);
    }
    EXPECT_EQ(budget.used(), 0u);
}

// Giving back more than was charged is a fault of the program: a count that went below what is
// held would bound nothing. A debug build stops at it.
TEST(MemoryBudgetDeathTest, ADoubleReleaseStopsADebugBuild)
{
#ifdef NDEBUG
    GTEST_SKIP() << "a build without asserts fails the run instead";
#endif
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            QXE::MemoryBudget budget(1000);
            budget.charge(100, "a");
            budget.release(100);
            budget.release(100);
        },
        "memory budget: 100 bytes given back, only 0 are charged");
    GTEST_FLAG_SET(death_test_style, style);
}

// In a build without asserts, as the suite's and the user's, the fault fails the run and never the
// process: the release past the charges gives nothing back, every later charge stops the run with
// the fault's text, and what holders still hold they give back as before.
TEST(MemoryBudget, ADoubleReleaseFailsTheRunWithoutAsserts)
{
#ifndef NDEBUG
    GTEST_SKIP() << "a debug build stops at the fault";
#endif
    const std::string fault = "memory budget: 500 bytes given back, only 300 are charged";
    QXE::MemoryBudget budget(1000);
    {
        QXE::MemoryCharge held(&budget);
        held.add(300, "held");
        EXPECT_TRUE(budget.fault().empty());
        testing::internal::CaptureStderr();
        budget.release(500);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), fault + "\n");
        EXPECT_EQ(budget.fault(), fault);
        EXPECT_EQ(budget.used(), 300u) << "nothing given back";
        try
        {
            budget.charge(1, "more");
            ADD_FAILURE() << "charged on a budget that lost count";
        }
        catch (const QXE::RunStop& stop)
        {
            EXPECT_EQ(stop.end, QXE::RunEnd::LimitReached);
            EXPECT_EQ(stop.text, fault);
        }
        EXPECT_EQ(budget.used(), 300u);
    }
    EXPECT_EQ(budget.used(), 0u) << "the holder gave back what it held";
    EXPECT_EQ(budget.fault(), fault) << "the fault stays";
}

TEST(RunContext, StopsOnceCancelled)
{
    std::atomic<bool> cancelled{false};
    const QXE::RunContext run(&cancelled);
    EXPECT_NO_THROW(run.stopIfCancelled());
    cancelled = true;
    EXPECT_TRUE(run.cancelled());
    try
    {
        run.stopIfCancelled();
        ADD_FAILURE() << "went on";
    }
    catch (const QXE::RunStop& stop)
    {
        EXPECT_EQ(stop.end, QXE::RunEnd::Cancelled);
    }
    EXPECT_FALSE(QXE::RunContext().cancelled()) << "a run without a flag is never cancelled";
}

} // namespace
