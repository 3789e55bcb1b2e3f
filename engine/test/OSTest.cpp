/*
 * Exercises the operating-system layer: the defaults of the OS base class, the answers OSImpl
 * takes from the machine, and the creation and release of OS objects. Battery and memory figures
 * are read from a scratch folder given to OSImpl as its file-system root, so tests write the /sys
 * and /proc files they need and then query. The last test compares the process's open descriptors
 * before and after many File::exists calls.
 */
#include "engine/files/File.h"
#include "engine/files/OSImpl.h"
#include "engine/test/EngineTesting.h"

#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Counts the entries of /proc/self/fd, skipping "." and "..". The descriptor opendir itself uses
// is counted too, but equally in each call, so the difference between two counts is unaffected.
int openDescriptors()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

// A file-system root of the test's own, holding /sys and /proc files.
class SystemTree : public ::testing::Test
{
protected:
    void SetUp() override { root = zutest::scratchFolder(); }
    // Writes one power-supply folder the way sysfs lays it out: a type file and one file per
    // value, each ending in a newline. A later call adds a supply beside the earlier ones.
    void battery(const std::string& name, const std::string& type,
                 std::initializer_list<std::pair<const char*, const char*>> values) const
    {
        const fs::path folder = root / "sys/class/power_supply" / name;
        zutest::writeBytes(folder / "type", type + "\n");
        for (const auto& [file, value] : values)
            zutest::writeBytes(folder / file, std::string(value) + "\n");
    }
    // Builds a new OSImpl for each reading, so the answer reflects the files written up to that
    // moment.
    double batteryLevel() const { return QXE::OSImpl("test", root.string()).getBatteryLevel(); }

    fs::path root;
};

} // namespace

TEST(EngineOS, BaseOperationsAnswerTheirDefaults)
{
    enginetest::RecordingOS os;
    // The calls go through a reference to the base, and these defaults differ from what OSImpl
    // answers below, for example -1.0 against 1.0 for reservedRealQuery.
    QXE::OS& base = os;
    EXPECT_EQ(base.getProcessorCount(), 0);
    EXPECT_EQ(base.reservedQueryA() + base.reservedQueryB() + base.reservedQueryC() + base.reservedQueryD(),
              0);
    EXPECT_EQ(base.getBatteryLevel(), -1.0);
    EXPECT_EQ(base.reservedRealQuery(), -1.0);
    EXPECT_TRUE(base.getIntegerOption());
    EXPECT_EQ(base.reservedTextQuery(), "");
    EXPECT_EQ(base.getFreeMemoryMB(), -1);
}

TEST(EngineOS, ImplementationAnswersFromTheMachine)
{
    QXE::OSImpl os("OPENCL DEVICE");
    EXPECT_STREQ(os.getDeviceName(), "OPENCL DEVICE");
    EXPECT_EQ(os.getProcessorCount(), static_cast<int>(std::thread::hardware_concurrency()));
    EXPECT_GT(os.getFreeMemoryMB(), 0);
    EXPECT_TRUE(os.isRunning());
    EXPECT_EQ(os.reservedRealQuery(), 1.0);
    EXPECT_FALSE(os.getIntegerOption());
    os.setIntegerOption(true);
    EXPECT_TRUE(os.getIntegerOption());
}

TEST(EngineOS, DeviceNameOfTheLargestLengthComesBackWhole)
{
    // The capacity includes the terminating zero, so the longest name that fits has one character
    // less. A longer name is cut to that length, and a null name becomes an empty one.
    const std::string longest(QXE::OSImpl::deviceNameCapacity - 1, 'd');
    EXPECT_EQ(QXE::OSImpl(longest.c_str()).getDeviceName(), longest);
    const std::string tooLong = longest + "xyz";
    EXPECT_EQ(QXE::OSImpl(tooLong.c_str()).getDeviceName(), longest);
    EXPECT_STREQ(QXE::OSImpl(nullptr).getDeviceName(), "");
}

TEST(EngineOS, TimeRisesMonotonicallyInFineSteps)
{
    QXE::OSImpl os("clock");
    double previous = os.getTimeMs();
    // Starts far above any real step: if the clock never advanced, this value would stay and fail
    // the check for steps under 0.1 ms.
    double smallestStep = 1e9;
    for (int i = 0; i < 100000; ++i)
    {
        const double now = os.getTimeMs();
        // Equal readings are allowed, since two calls can fall within one tick; only a step
        // backwards fails.
        ASSERT_GE(now, previous);
        if (now > previous)
            smallestStep = std::min(smallestStep, now - previous);
        previous = now;
    }
    EXPECT_LT(smallestStep, 0.1);

    // The sleep itself is what is tested.
    const double before = os.getTimeMs();
    os.sleep(20);
    EXPECT_GE(os.getTimeMs() - before, 20.0);
}

TEST(EngineOS, CreateAndReleaseLeaveNoObject)
{
    QXE::currentOS = QXE::createOS("OPENCL DEVICE");
    ASSERT_NE(QXE::currentOS, nullptr);
    EXPECT_STREQ(QXE::currentOS->getDeviceName(), "OPENCL DEVICE");
    // releaseOS takes the address of the holder so that it can set the caller's pointer to null as
    // well as delete the object.
    QXE::releaseOS(&QXE::currentOS);
    EXPECT_EQ(QXE::currentOS, nullptr);
    QXE::releaseOS(&QXE::currentOS); // releasing nothing is harmless
    QXE::releaseOS(nullptr);
    EXPECT_EQ(QXE::currentOS, nullptr);
}

TEST(EngineOS, ReleasingOneObjectLeavesAnotherWhole)
{
    QXE::OS* first = QXE::createOS("FIRST");
    QXE::OS* second = QXE::createOS("SECOND");
    ASSERT_NE(first, second);
    QXE::releaseOS(&first);
    EXPECT_EQ(first, nullptr);
    EXPECT_STREQ(second->getDeviceName(), "SECOND");
    // A second holder of an ended object deletes nothing twice; only the holder is cleared.
    QXE::OS* borrowed = second;
    QXE::releaseOS(&second);
    EXPECT_EQ(second, nullptr);
    // borrowed still holds the address of the object ended through second, so this call must
    // recognise that the object is gone without reading it.
    QXE::releaseOS(&borrowed);
    EXPECT_EQ(borrowed, nullptr);
}

TEST_F(SystemTree, BatteryIsTheLastThatAnswers)
{
    EXPECT_EQ(batteryLevel(), 1.0); // none at all
    battery("AC", "Mains", {{"online", "1"}});
    // A mains supply does not count as a battery, so the level stays at the 1.0 given when there
    // is none.
    EXPECT_EQ(batteryLevel(), 1.0);

    battery("BAT0", "Battery", {{"energy_now", "30000000"}, {"energy_full", "40000000"}});
    EXPECT_DOUBLE_EQ(batteryLevel(), 0.75);
    // A second battery with charge files only comes later and wins.
    battery("BAT1", "Battery", {{"charge_now", "1000"}, {"charge_full", "4000"}});
    // 1000 of 4000 gives 0.25; the later battery replaces the 0.75 of BAT0, and the two are not
    // averaged.
    EXPECT_DOUBLE_EQ(batteryLevel(), 0.25);
    // One that does not answer leaves the earlier one standing.
    battery("BAT2", "Battery", {{"charge_now", "1000"}});
    EXPECT_DOUBLE_EQ(batteryLevel(), 0.25);
}

TEST_F(SystemTree, BatteryPrefersEnergyOverCharge)
{
    // The two pairs disagree on purpose: energy gives 1/2, charge would give 1/10, so the result
    // shows which pair was used.
    battery("BAT0", "Battery",
            {{"energy_now", "1"}, {"energy_full", "2"}, {"charge_now", "1"}, {"charge_full", "10"}});
    EXPECT_DOUBLE_EQ(batteryLevel(), 0.5);
}

TEST_F(SystemTree, FreeMemoryIsWhatIsAvailable)
{
    QXE::OSImpl os("test", root.string());
    EXPECT_EQ(os.getFreeMemoryMB(), -1); // no /proc at all
    // MemAvailable decides: 3145728 kB / 1024 = 3072 MB, where MemFree would give 1000. The line
    // without a unit stands before it, so the reader has to get past a line of another shape.
    zutest::writeBytes(root / "proc/meminfo", "MemTotal:       16384000 kB\n"
                                              "MemFree:         1024000 kB\n"
                                              "HugePages_Total:       0\n"
                                              "MemAvailable:    3145728 kB\n");
    EXPECT_EQ(os.getFreeMemoryMB(), 3072);
}

TEST(EngineFileExists, ManyCallsLeaveNoFileOpen)
{
    const fs::path folder = zutest::scratchFolder();
    zutest::writeBytes(folder / "present.txt", "x");
    QXE::RunContext run(folder.string(), "", nullptr);
    const QXE::RunFolder files(run);
    // Taken once the folder and run context are set up, so whatever they keep open is in both
    // counts. A descriptor left open by each call would add up over the 20000 rounds.
    const int before = openDescriptors();
    for (int i = 0; i < 20000; ++i)
    {
        ASSERT_TRUE(QXE::File::exists(files, "present.txt"));
        ASSERT_FALSE(QXE::File::exists(files, "absent.txt"));
    }
    EXPECT_EQ(openDescriptors(), before);
}
