// What a run hands its readers: the budget that counts what they keep, the log with its allowance,
// the cancel they hear.
#include "engine/files/RunContext.h"

#include "engine/files/MemoryBudget.h"
#include "zu/testing/DocText.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <stdexcept>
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

// What the preparation tells after each action: the step under way, or none. A step that has ended
// is never told; the count goes on across kinds; of kernel compiles begun and not ended the first
// is under way (the runtime compiles a queue's launches in order), and a step begun after it, the
// test's own, is told over it.
TEST(PreparationSteps, TellTheStepUnderWayAndNeverOneThatHasEnded)
{
    using Kind = QXE::PreparationStep::Kind;
    struct Action
    {
        const char* what;
        Kind begins;
        const char* name;
        int ends;
        const char* told;
    };
    const Action actions[] = {
        {"nothing begun", Kind::NONE, "", 0, "none"},
        {"the device opens", Kind::DEVICE_OPEN, "", 0, "device 1 "},
        {"the device is open", Kind::NONE, "", 1, "none"},
        {"a build begins", Kind::PROGRAM_BUILD, "sat.cl", 0, "build 2 sat.cl"},
        {"the build ends", Kind::NONE, "", 2, "none"},
        {"ended again", Kind::NONE, "", 2, "none"},
        {"a warm-up begins", Kind::WARM_UP, "the buffer path", 0, "warm-up 3 the buffer path"},
        {"its first launch goes out", Kind::KERNEL_COMPILE, "init_u", 0, "compile 4 init_u"},
        {"a second one", Kind::KERNEL_COMPILE, "warping", 0, "compile 4 init_u"},
        {"a third one", Kind::KERNEL_COMPILE, "median3x3", 0, "compile 4 init_u"},
        {"the first compiled", Kind::NONE, "", 4, "compile 5 warping"},
        {"a build meanwhile", Kind::PROGRAM_BUILD, "tvl1_img.cl", 0, "build 7 tvl1_img.cl"},
        {"its end", Kind::NONE, "", 7, "compile 5 warping"},
        {"the third compiled first", Kind::NONE, "", 6, "compile 5 warping"},
        {"the second compiled", Kind::NONE, "", 5, "warm-up 3 the buffer path"},
        {"an unknown step ends", Kind::NONE, "", 99, "warm-up 3 the buffer path"},
        {"the warm-up ends", Kind::NONE, "", 3, "none"},
        {"data loads", Kind::DATA_LOAD, "the scene", 0, "data 8 the scene"},
    };
    const auto told = [](const QXE::PreparationStep& step)
    {
        static const char* const kinds[] = {"none", "build", "compile", "device", "data", "warm-up"};
        const std::string kind = kinds[static_cast<int>(step.kind)];
        return step.kind == Kind::NONE ? kind : kind + " " + std::to_string(step.number) + " " + step.name;
    };
    QXE::RunContext run;
    for (const Action& a : actions)
    {
        if (a.begins != Kind::NONE)
            run.beginPreparationStep(a.begins, a.name);
        if (a.ends != 0)
            run.endPreparationStep(a.ends);
        EXPECT_EQ(told(run.preparationStep()), a.told) << a.what;
    }
}

// A scope's step ends when the scope does, or earlier at end(), also when an exception leaves it;
// an end that comes after the run has gone (the runtime's) finds nothing to end.
TEST(PreparationSteps, AScopesStepEndsWithItAndALateEndFindsNoRun)
{
    using Kind = QXE::PreparationStep::Kind;
    std::weak_ptr<QXE::PreparationSteps> late;
    {
        QXE::RunContext run;
        late = run.preparationSteps();
        {
            QXE::PreparationScope opening(run, Kind::DEVICE_OPEN, "");
            EXPECT_EQ(run.preparationStep().kind, Kind::DEVICE_OPEN);
            opening.end();
            EXPECT_EQ(run.preparationStep().kind, Kind::NONE) << "ended before its scope";
        }
        try
        {
            const QXE::PreparationScope loading(run, Kind::DATA_LOAD, "clip.ogg");
            EXPECT_EQ(run.preparationStep().number, 2);
            throw std::runtime_error("unreadable");
        }
        catch (const std::runtime_error&)
        {
        }
        EXPECT_EQ(run.preparationStep().kind, Kind::NONE) << "the exception ended it";
        EXPECT_FALSE(late.expired());
    }
    EXPECT_TRUE(late.expired()) << "the run's steps go with the run";
}
