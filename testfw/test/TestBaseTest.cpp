/*
 * Pins down what TestBase and GraphicsContext provide before a concrete test or context overrides
 * anything, and the agreement on cancelling. Small subclasses stand in for real tests: one does
 * nothing, one polls the cancel flag and one reports its destruction. A host stops a run by
 * setting the atomic flag, which run() has to poll; calling cancel() does not set it. Tests come
 * from a factory as raw pointers together with a version number, and the receiver deletes them.
 */
#include "testfw/TestBase.h"

#include "testfw/TestFactoryResult.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace
{

// Overrides nothing but run(), so whatever else a case sees is the behaviour of the base class.
class IdleTest : public tfw::TestBase
{
public:
    void run() override {}
};

// Runs until the host sets `cancelled`, the way every test polls it.
class PollingTest : public tfw::TestBase
{
public:
    void run() override
    {
        // Tells the waiting thread that run() has begun.
        polling = true;
        // The pause stands for the test's work between two looks at the flag.
        while (!cancelled.load(std::memory_order_relaxed))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        resultText = "stopped";
    }
    // Just counts the calls and leaves the flag alone, so a run cannot end through this method.
    void cancel() override { ++cancelCalls; }
    int cancelCalls = 0;
    std::atomic<bool> polling{false};
};

// Writes to a bool owned by the caller, which must outlive the test.
class TrackedTest : public tfw::TestBase
{
public:
    explicit TrackedTest(bool& destroyed) : destroyed(destroyed) {}
    ~TrackedTest() override { destroyed = true; }
    void run() override {}
    bool& destroyed;
};

// isValid() is deliberately not overridden, so the answer of the base class can be checked.
class FakeContext : public GraphicsContext
{
public:
    bool makeCurrent() override { return true; }
    bool doneCurrent() override { return true; }
    bool swapBuffers() override { return true; }
    bool hasContext() override { return true; }
    int majorVersion() override { return 2; }
    int minorVersion() override { return 0; }
    bool hasProfile(int) override { return false; }
};

// The caller takes ownership of the new test and has to delete it.
tfw::TestFactoryResult createIdleTest()
{
    tfw::TestFactoryResult result;
    result.test = new IdleTest;
    result.test->setName("cl_idle");
    result.apiVersion = tfw::TEST_API_VERSION;
    return result;
}

} // namespace

TEST(TestBaseTest, StartsAtConstructionValues)
{
    IdleTest test;
    EXPECT_TRUE(test.resultText.empty());
    EXPECT_EQ(test.gfxContext, nullptr);
    EXPECT_EQ(test.graphicsContext(), nullptr);
    EXPECT_EQ(test.userPointer, nullptr);
    EXPECT_FALSE(test.cancelled.load());
    EXPECT_TRUE(test.flag());
    EXPECT_TRUE(test.name().empty());
    EXPECT_TRUE(test.config().empty());
    EXPECT_TRUE(test.init());
    EXPECT_FALSE(test.handleObject(&test));
    EXPECT_EQ(test.progress(), 0.0f);
    EXPECT_EQ(test.result(), "");
}

TEST(TestBaseTest, SettersStoreTheirValues)
{
    IdleTest test;
    // context and user are destroyed before test, being declared after it, so the base must not
    // use or delete them in its destructor.
    FakeContext context;
    int user = 0;
    test.setConfig("{\"version\": 1}");
    test.setGraphicsContext(&context);
    test.setUserPointer(&user);
    test.setFlag(false);
    test.resultText = "{}";

    EXPECT_EQ(test.config(), "{\"version\": 1}");
    EXPECT_EQ(test.graphicsContext(), &context);
    EXPECT_EQ(test.userPointer, &user);
    EXPECT_FALSE(test.flag());
    EXPECT_EQ(test.result(), "{}");
}

TEST(TestBaseTest, SetNameCopiesTheText)
{
    IdleTest test;
    char buffer[16];
    std::strcpy(buffer, "cl_vesk");
    test.setName(buffer);
    // If the test had kept the pointer, its name would now read "changed".
    std::strcpy(buffer, "changed");
    EXPECT_EQ(test.name(), "cl_vesk");
}

TEST(TestBaseTest, CancelAloneDoesNotStopATest)
{
    PollingTest test;
    test.cancel();
    // A host that wants to stop a run has to set the flag itself.
    EXPECT_FALSE(test.cancelled.load());
}

TEST(TestBaseTest, CancelledFlagSetFromAnotherThreadStopsTheRun)
{
    PollingTest test;
    std::thread runner([&test] { test.run(); });
    // The flag is set while the run is under way, not before it began.
    while (!test.polling)
        std::this_thread::yield();
    // The flag is what ends the loop; the cancel() call after it is an extra notice. The counter
    // can be a plain int because this thread alone touches it.
    test.cancelled = true;
    test.cancel();
    // The join has to come before result() is read, because the other thread writes that text
    // after leaving its loop.
    runner.join();
    EXPECT_EQ(test.result(), "stopped");
    EXPECT_EQ(test.cancelCalls, 1);
}

TEST(TestBaseTest, DeletingThroughTheBaseDestroysTheWholeTest)
{
    bool destroyed = false;
    // Held as a base pointer on purpose: the derived destructor runs just because the base
    // destructor is virtual.
    tfw::TestBase* test = new TrackedTest(destroyed);
    delete test;
    EXPECT_TRUE(destroyed);
}

TEST(TestBaseTest, FactoryReturnsANamedTestOfTheInterfaceVersion)
{
    tfw::TestFactoryFunction factory = &createIdleTest;
    tfw::TestFactoryResult result = factory();
    ASSERT_NE(result.test, nullptr);
    // Compared with the literal 2 and not the constant, so a change of the interface version has
    // to be made here too.
    EXPECT_EQ(result.apiVersion, 2);
    EXPECT_EQ(result.test->name(), "cl_idle");
    delete result.test;

    // An empty result carries version 0, which does not match the interface version either.
    tfw::TestFactoryResult empty;
    EXPECT_EQ(empty.test, nullptr);
    EXPECT_EQ(empty.apiVersion, 0);
}

TEST(TestBaseTest, GraphicsContextIsNotValidUnlessTheImplementationSaysSo)
{
    FakeContext context;
    // The fake claims a context and a version, yet validity is false until an implementation
    // overrides it.
    EXPECT_FALSE(context.isValid());
}
