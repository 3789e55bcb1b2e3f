// What the runtime library keeps for the whole process (the locks its lock files hold, the end
// signals as the program found and blocked them) is one for the process: a plug-in, which links a
// copy of the library of its own, finds there what the program did through the program's copy.
#include "test/PlugInProbe.h"
#include "zu/ConfinedOpen.h"
#include "zu/EndSignals.h"
#include "zu/FileLock.h"
#include "zu/testing/LocksKept.h"
#include "zu/testing/Processes.h"
#include "zu/testing/Scratch.h"

#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace
{

// The probe module loaded as the host loads a plug-in (its symbols global), unloaded when this goes.
class LoadedPlugIn
{
public:
    LoadedPlugIn() : handle_(dlopen(PLUGIN_PROBE_MODULE, RTLD_NOW | RTLD_GLOBAL), &dlclose)
    {
        if (!handle_)
        {
            error = dlerror();
            return;
        }
        if (const auto factory = reinterpret_cast<decltype(&create_test_plugin_probe)>(
                dlsym(handle_.get(), "create_test_plugin_probe")))
            probe = factory();
        else
            error = "no factory in " PLUGIN_PROBE_MODULE;
    }

    const PlugInProbe* probe = nullptr;
    // Why there is no probe.
    std::string error;

private:
    std::unique_ptr<void, int (*)(void*)> handle_;
};

void onHangUp(int) {}

// A plug-in asking about a lock file the program holds (the client's instance lock, say) finds it
// held, and no longer once the program has let go.
TEST(ProcessWideState, ALockTheProgramHoldsIsHeldForAPlugIn)
{
    const std::filesystem::path folder = zutest::scratchFolder();
    if (!zutest::locksKept(folder))
        GTEST_SKIP() << zutest::noLocksKept;
    const zu::DataFolder data = zu::DataFolder::openFolder(folder.string());
    const LoadedPlugIn plugIn;
    ASSERT_TRUE(plugIn.probe) << plugIn.error;
    const auto heldForThePlugIn = [&]
    {
        const zu::FileDescriptor other(open((folder / "held.lock").c_str(), O_RDONLY | O_CLOEXEC));
        return other && plugIn.probe->heldByThisProcess(other.get());
    };
    {
        const zu::LockFile held(data, "held.lock", zu::LockKind::EXCLUSIVE, {}, zu::LockFileLife::KEPT);
        ASSERT_TRUE(held) << held.reason();
        EXPECT_TRUE(heldForThePlugIn());
    }
    EXPECT_FALSE(heldForThePlugIn());
}

// In a process of its own, which blocks them as a program's main does: the plug-in hears the end
// signals the program found at its start (not one started ignored, though a library has since put
// a handler over it) and reads them from the program's one descriptor.
TEST(ProcessWideState, APlugInHearsTheEndSignalsAsTheProgramBlockedThem)
{
    zutest::ChildProcess child(
        [](const zutest::ParentEnds& parent)
        {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGHUP, &ignore, nullptr);
            zu::blockEndSignals();
            struct sigaction handler = {};
            handler.sa_handler = onHangUp;
            sigaction(SIGHUP, &handler, nullptr);
            const int descriptor = zu::endSignalFile();

            const LoadedPlugIn plugIn;
            if (!plugIn.probe)
                return parent.say(plugIn.error) ? 0 : 1;
            std::string problems;
            const sigset_t heard = plugIn.probe->endSignals();
            for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
                if (sigismember(&heard, signal) != (signal == SIGHUP ? 0 : 1))
                    problems += std::string(" ") + sigabbrev_np(signal) +
                                (signal == SIGHUP ? " heard;" : " not heard;");
            if (plugIn.probe->endSignalFile() != descriptor)
                problems += " a descriptor of its own;";
            return parent.say(problems) ? 0 : 1;
        });
    const zutest::ChildEnd& end = child.end();
    ASSERT_TRUE(end.exitedWith(0)) << "the program " << end.why;
    EXPECT_EQ(end.said, "") << "the plug-in";
}

} // namespace
