/*
 * Drives a test through descriptor, graphics context, init and run. runPlugin loads the test from
 * a shared library and runs it on a thread of its own, while the calling thread may cancel it
 * after a delay. PluginClassRun does the same with a test object it is given, on the calling
 * thread and without cancelling. Both go through initAndRun, so the order of calls on the test is
 * the same.
 */
#include "tests/support/PluginRun.h"

#include "testfw/Descriptor.h"
#include "testfw/TestBase.h"
#include "testfw/TestFactoryResult.h"
#include "tests/support/GlxGraphicsContext.h"

#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{
struct LibraryCloser
{
    void operator()(void* handle) const
    {
        if (handle)
            dlclose(handle);
    }
};

struct TestDeleter
{
    void operator()(tfw::TestBase* test) const { delete test; }
};

// The host's calls on the thread that runs the test; initialized is told when init has returned.
bool initAndRun(tfw::TestBase& test, GraphicsContext& graphics, const std::function<void()>& initialized = {})
{
    // The context is handed over before init, so that init can already use it.
    test.setGraphicsContext(&graphics);
    const bool initOk = test.init();
    if (initialized)
        initialized();
    if (initOk)
        test.run();
    // A context can be released only by the thread it is current on, so this happens here, also
    // when init failed. The result tells of init alone, not of run.
    graphics.doneCurrent();
    return initOk;
}
} // namespace

std::string makeDescriptor(const std::string& baseText, const std::string& testId,
                           const std::string& readPath, const std::string& writePath, int configIndex,
                           int width, int height, const zu::JsonValue& rawConfig)
{
    tfw::Descriptor descriptor;
    // An empty baseText leaves the descriptor at its defaults.
    if (!baseText.empty())
    {
        std::string error;
        if (!tfw::parseDescriptor(baseText, descriptor, &error))
            throw std::runtime_error("invalid descriptor: " + error);
    }
    if (!testId.empty())
        descriptor.test_id = testId;
    // Comes after the testId override, so the fallback takes the final id: an empty baseText with
    // testId "blur" gives "blur" for both fields.
    if (descriptor.factory_method.empty())
        descriptor.factory_method = descriptor.test_id;
    // Paths, configuration index and size replace whatever baseText said.
    descriptor.env.read_path = readPath;
    descriptor.env.write_path = writePath;
    descriptor.env.compute.config_index = configIndex;
    descriptor.env.width = width;
    descriptor.env.height = height;
    // Entries are set key by key, so those of baseText under other keys stay. A rawConfig that is
    // no object adds nothing.
    if (rawConfig.isObject())
    {
        for (auto it = rawConfig.beginObject(); it != rawConfig.endObject(); ++it)
            descriptor.raw_config[it->first.c_str()] = *it->second;
    }
    return tfw::descriptorToJson(descriptor, false);
}

PluginRunOutcome runPlugin(const PluginRunOptions& options)
{
    PluginRunOutcome outcome;
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a run. The library
    // is declared before the test, so on an early return the test is deleted first and its code is
    // still loaded.
    std::unique_ptr<void, LibraryCloser> library(dlopen(options.pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library)
    {
        const char* why = dlerror();
        outcome.error = std::string("cannot load the plug-in: ") + (why ? why : options.pluginPath);
        return outcome;
    }
    const std::string symbol = "create_test_" + options.factory;
    auto factory = reinterpret_cast<tfw::TestFactoryFunction>(dlsym(library.get(), symbol.c_str()));
    if (!factory)
    {
        outcome.error = "the plug-in has no " + symbol;
        return outcome;
    }
    const tfw::TestFactoryResult made = factory();
    // Owned before the version check, so a test of the wrong version is freed as well.
    std::unique_ptr<tfw::TestBase, TestDeleter> test(made.test);
    if (!test || made.apiVersion != tfw::TEST_API_VERSION)
    {
        outcome.error = "the factory returned no test of interface version 2";
        return outcome;
    }

    GlxGraphicsContext graphics(options.width, options.height);
    if (!graphics.isValid())
    {
        outcome.error = "no OpenGL context: " + graphics.error();
        return outcome;
    }
    outcome.ran = true;
    test->setConfig(options.descriptorText);

    // The mutex guards initialized and finished, which the runner sets and the calling thread
    // waits on.
    std::mutex mutex;
    std::condition_variable ended;
    bool initialized = false;
    bool finished = false;
    // A cancel at 0 ms lands before the test starts: a run that is quick to start cannot end
    // before it, so the test sees the cancel in the same place every time.
    auto setCancel = [&]
    {
        outcome.cancelSet = true;
        outcome.cancelSetAt = std::chrono::steady_clock::now();
        test->cancelled = true;
        test->cancel();
    };
    if (options.cancelAfterMs == 0)
        setCancel();
    std::thread runner(
        [&]
        {
            // The callback fires whether init succeeded or not, so a wait for the end of init also
            // ends when it fails.
            const bool initOk = initAndRun(*test, graphics,
                                           [&]
                                           {
                                               const std::lock_guard<std::mutex> lock(mutex);
                                               initialized = true;
                                               ended.notify_all();
                                           });
            const std::lock_guard<std::mutex> lock(mutex);
            outcome.returnedAt = std::chrono::steady_clock::now();
            outcome.initOk = initOk;
            finished = true;
            ended.notify_all();
        });
    if (options.cancelAfterMs > 0)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // However long the start-up takes: a hang there is the watchdog's.
        if (options.cancelIntoRun)
            ended.wait(lock, [&] { return initialized || finished; });
        // False means the time ran out with the test still going. With cancelAfterMs 200, a test
        // that ends after 150 ms is not cancelled and cancelSet stays false; one that needs 350 ms
        // is cancelled at about 200.
        const bool endedInTime =
            ended.wait_for(lock, std::chrono::milliseconds(options.cancelAfterMs), [&] { return finished; });
        // Unlocked before the cancel, so the runner can report its end while test->cancel() is
        // still busy.
        lock.unlock();
        if (!endedInTime)
            setCancel();
    }
    // The result text is read only after the join, when the runner no longer touches the test or
    // the outcome. The join has no time limit: a test that ignores the cancel keeps the caller
    // here.
    runner.join();
    outcome.resultText = test->result();
    test.reset(); // the test is freed while its module is still loaded
    return outcome;
}

PluginClassRun::PluginClassRun(int width, int height) : graphics_(width, height) {}

bool PluginClassRun::run(tfw::TestBase& test, const std::string& testId, const std::string& readPath,
                         const std::string& writePath, const zu::JsonValue& rawConfig, int configIndex)
{
    // The descriptor takes its size from the graphics context, so the two agree.
    test.setConfig(makeDescriptor("", testId, readPath, writePath, configIndex, graphics_.width(),
                                  graphics_.height(), rawConfig));
    return initAndRun(test, graphics_);
}
