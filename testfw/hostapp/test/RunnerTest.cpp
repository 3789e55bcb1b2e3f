/*
 * Drives a Runner thread with scripted and plugin tests on a real OpenGL widget, and checks which
 * signals come out, in which order, and where the context lives afterwards. The fixture shows a
 * widget, and its run() helper hands that widget's context to the runner thread, waits for the
 * thread to end and returns the received signals as words. The runner cases compare this list with
 * an exact sequence, so a missing, extra or misplaced signal fails. Two further cases use
 * QGraphicsContext directly in the GUI thread, without a runner.
 */
#include "testfw/hostapp/qt/Runner.h"

#include "testfw/Descriptor.h"
#include "testfw/TestBase.h"
#include "testfw/TestResult.h"
#include "testfw/graphics/QGraphicsContext.h"
#include "testfw/hostapp/qt/PluginLoader.h"
#include "testfw/hostapp/qt/TestFactory.h"
#include "zu/Require.h"

#include <QGLWidget>
#include <QOpenGLContext>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace
{

// A test of the host's own making, to watch the runner's order of calls.
class ScriptedTest : public tfw::TestBase
{
public:
    bool init() override
    {
        // Records whichever thread makes the call, so a case can show that it was not the GUI
        // thread.
        initThread = QThread::currentThread();
        sawContext = gfxContext != nullptr;
        return initResult;
    }
    void run() override
    {
        ran = true;
        // Setting the flag from inside run() means it is certainly set when run() returns, with no
        // timing between threads involved.
        if (cancelDuringRun)
            cancelled = true;
    }

    bool initResult = true;
    bool cancelDuringRun = false;
    std::atomic<bool> ran{false};
    // Plain fields are enough here: the runner thread writes them, and the case reads them after
    // runner->wait(), which orders the two.
    bool sawContext = false;
    QThread* initThread = nullptr;
};

// While a runner owns the context the GUI thread must not make it current, so
// this widget leaves painting to the test.
class TestWidget : public QGLWidget
{
protected:
    // QGLWidget's own paint and resize handlers make the context current, so both have to be
    // emptied.
    void paintEvent(QPaintEvent*) override {}
    void resizeEvent(QResizeEvent*) override {}
};

class RunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widget.reset(new TestWidget);
        widget->resize(320, 240);
        widget->show();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no case goes on with a
        // widget that has no context.
        ASSERT_TRUE(widget->isValid()) << "no OpenGL context on this display";
    }

    // Hands the context to a new runner, starts it and waits for its one report; a generous
    // watchdog, never a bound on a loaded machine's pace, ends the wait for a runner that hangs.
    std::vector<std::string> run(tfw::TestBase* test)
    {
        Runner* runner = new Runner(widget.get(), test);
        std::vector<std::string> reports;
        for (auto signal : {&Runner::initialized, &Runner::finished, &Runner::cancelled, &Runner::failed})
        {
            // The widget is the receiver of a queued connection, so the lambda runs in the GUI
            // thread and reports needs no lock. Capturing the signal lets one lambda serve four
            // connections.
            QObject::connect(
                runner, signal, widget.get(),
                [&reports, signal](tfw::TestBase*)
                {
                    reports.push_back(signal == &Runner::initialized ? "initialized"
                                      : signal == &Runner::finished  ? "finished"
                                      : signal == &Runner::cancelled ? "cancelled"
                                                                     : "failed");
                },
                Qt::QueuedConnection);
        }
        // The order matters: Qt lets a context change threads only while it is not current, and
        // the move must be made from the thread it lives in. Both steps come before start(), so
        // the runner finds the context already its own.
        widget->doneCurrent();
        widget->context()->moveToThread(runner);
        runner->start();
        // Asked of the thread itself: a runner that ends before a spy's wait begins is seen too.
        EXPECT_TRUE(QTest::qWaitFor([runner] { return runner->isFinished(); }, 120000));
        runner->wait();
        // Delivers signals that are still queued. This must happen before the function returns,
        // because the lambdas hold a reference to the local reports.
        QCoreApplication::processEvents();
        delete runner;
        return reports;
    }

    std::unique_ptr<QGLWidget> widget;
};

TEST(QGraphicsContextTest, NullWidgetBreaksThePrecondition)
{
    try
    {
        QGraphicsContext context(nullptr);
        // Reached only if the constructor accepted the null widget.
        FAIL() << "no exception";
    }
    catch (const zu::require_failed& e)
    {
        // The message has to name both the constructor and its source path, so that a report leads
        // to the broken precondition.
        EXPECT_NE(std::string(e.what()).find("QGraphicsContext::QGraphicsContext"), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("testfw/graphics/QGraphicsContext"), std::string::npos)
            << e.what();
    }
}

TEST_F(RunnerTest, ContextReportsTheWidgetsVersionAndOnlyKnownProfiles)
{
    QGraphicsContext context(widget.get());
    EXPECT_TRUE(context.isValid());
    EXPECT_TRUE(context.hasContext());
    EXPECT_EQ(context.majorVersion(), widget->format().majorVersion());
    EXPECT_GE(context.majorVersion(), 1);
    EXPECT_EQ(context.minorVersion(), widget->format().minorVersion());
    // QGLFormat numbers its profiles 0 for none, 1 for core and 2 for compatibility, so 0 and 3
    // lie just outside the real ones.
    EXPECT_FALSE(context.hasProfile(0));
    EXPECT_FALSE(context.hasProfile(3));
    // On a display without profiles the right side is false and agrees with hasProfile(0) above;
    // with a core or compatibility context it must be true.
    EXPECT_EQ(context.hasProfile(widget->format().profile()),
              widget->format().profile() != QGLFormat::NoProfile);
    EXPECT_TRUE(context.makeCurrent());
    EXPECT_TRUE(context.swapBuffers());
    EXPECT_TRUE(context.doneCurrent());
}

TEST_F(RunnerTest, TestThatInitialisesAndRunsReportsFinished)
{
    ScriptedTest test;
    EXPECT_EQ(run(&test), (std::vector<std::string>{"initialized", "finished"}));
    EXPECT_TRUE(test.ran);
    EXPECT_TRUE(test.sawContext);
    EXPECT_NE(test.initThread, QThread::currentThread());
    // The context is back in the GUI thread.
    EXPECT_EQ(widget->context()->contextHandle()->thread(), QThread::currentThread());
    // Goes beyond the thread check: the GUI thread must be able to use the context again, not
    // merely own it.
    widget->makeCurrent();
    EXPECT_EQ(QOpenGLContext::currentContext(), widget->context()->contextHandle());
}

TEST_F(RunnerTest, TestWhoseInitFailsReportsFailedOnly)
{
    ScriptedTest test;
    test.initResult = false;
    test.setName("scripted");
    // No "initialized" comes first: a false return from init() leads straight to "failed", run()
    // is skipped, and the context still has to come back.
    EXPECT_EQ(run(&test), std::vector<std::string>{"failed"});
    EXPECT_FALSE(test.ran);
    EXPECT_EQ(widget->context()->contextHandle()->thread(), QThread::currentThread());
}

TEST_F(RunnerTest, CancelledFlagAtTheEndOfRunReportsCancelled)
{
    ScriptedTest test;
    test.cancelDuringRun = true;
    // run() returned normally, yet the flag turns the closing report from "finished" into
    // "cancelled".
    EXPECT_EQ(run(&test), (std::vector<std::string>{"initialized", "cancelled"}));
}

TEST_F(RunnerTest, PluginTestWhoseInitFailsReportsFailed)
{
    // The plugins are loaded first, so that the factory name can be found when TestFactory binds
    // it.
    loadPlugins(QString(TFW_HOST_FAKE_PLUGIN_DIR) + "/versions");
    std::unique_ptr<tfw::TestBase> test(TestFactory("fake_init_fails").create());
    ASSERT_TRUE(test);
    EXPECT_EQ(run(test.get()), std::vector<std::string>{"failed"});
}

TEST_F(RunnerTest, PluginTestRunsToAnOkResult)
{
    loadPlugins(QString(TFW_HOST_FAKE_PLUGIN_DIR) + "/drawing");
    std::unique_ptr<tfw::TestBase> test(TestFactory("fake_drawing").create());
    ASSERT_TRUE(test);

    tfw::Descriptor descriptor;
    descriptor.test_id = "fake_drawing";
    descriptor.factory_method = "fake_drawing";
    descriptor.env.width = 320;
    descriptor.env.height = 240;
    descriptor.raw_config["itercount"] = 3;
    // The settings travel as JSON text and must be in place before the runner starts; here they
    // ask for 3 iterations at 320 by 240.
    test->setConfig(tfw::descriptorToJson(descriptor, false));

    EXPECT_EQ(run(test.get()), (std::vector<std::string>{"initialized", "finished"}));
    std::vector<tfw::TestResult> results;
    std::string error;
    // Fatal checks, because the lines below index results[0].
    ASSERT_TRUE(tfw::parseTestResultList(test->result(), results, &error)) << error << "\n" << test->result();
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].status, tfw::TestResult::OK) << results[0].error_string;
    EXPECT_EQ(results[0].unit, "status");
    EXPECT_EQ(results[0].score, 1.0);
}

} // namespace
