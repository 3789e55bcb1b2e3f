// The enumeration rules over plain tables of platforms and devices; no OpenCL runtime involved.
#include "cvx/cl/DeviceConfiguration.h"

#include "cvx/cl/Base.h"
#include "zu/testing/LogCapture.h"

#include <CL/cl_gl.h>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

using namespace cvx::cl;

namespace
{

// An invented handle that is only stored and compared, never dereferenced. The different bases
// here and in platformId keep the handles non-null and distinct, even for n = 0.
cl_device_id deviceId(int n)
{
    return reinterpret_cast<cl_device_id>(static_cast<uintptr_t>(0x1000 + n));
}
cl_platform_id platformId(int n)
{
    return reinterpret_cast<cl_platform_id>(static_cast<uintptr_t>(0x100 + n));
}

// The default version, OpenCL 1.2, meets neither of the version rules, so a device is unusable
// only where a test asks for it.
DeviceRecord device(int id, cl_device_type type, const std::string& name, const std::string& vendor,
                    bool hostUnified, const std::string& version = "OpenCL 1.2")
{
    return DeviceRecord{deviceId(id), name, vendor, version, type, hostUnified};
}

// GenuineIntel counts against a device only on an AMD platform, so with the default platform names
// this one is usable.
DeviceRecord cpu(int id, const std::string& name, const std::string& vendor = "GenuineIntel")
{
    return device(id, CL_DEVICE_TYPE_CPU, name, vendor, true);
}

DeviceRecord igpu(int id, const std::string& name, const std::string& vendor = "Intel(R) Corporation")
{
    return device(id, CL_DEVICE_TYPE_GPU, name, vendor, true);
}

DeviceRecord dgpu(int id, const std::string& name, const std::string& vendor = "NVIDIA Corporation")
{
    return device(id, CL_DEVICE_TYPE_GPU, name, vendor, false);
}

// The default name and vendor match no rule about platforms. The position in the list passed to
// buildConfigurations, not id, becomes the platformIndex.
PlatformRecord platform(int id, std::vector<DeviceRecord> devices, const std::string& name = "Some Platform",
                        const std::string& vendor = "Some Vendor")
{
    return PlatformRecord{platformId(id), name, vendor, std::move(devices)};
}

std::vector<cl_device_id> ids(std::initializer_list<int> numbers)
{
    std::vector<cl_device_id> result;
    for (int n : numbers)
        result.push_back(deviceId(n));
    return result;
}

} // namespace

TEST(ConfigurationStatus, RulesApplyInOrderAndTheLastMatchWins)
{
    const char* const amdName = "AMD Accelerated Parallel Processing";
    const char* const amdVendor = "Advanced Micro Devices, Inc.";
    // An AMD platform, known by its name or its vendor, rejects GenuineIntel devices. The version
    // rules come later and overwrite that status: the same device with OpenCL 1.1 ends as
    // STATUS_OCL_OLDDRIVER, with 1.0 as STATUS_OCL10. Version 1.1 is accepted from NVIDIA, matched
    // in any case ("nvidia corp"), while 1.0 is refused even there. GenuineIntel is matched by
    // exact case, so "genuineintel" passes.
    const struct
    {
        const char* platformName;
        const char* platformVendor;
        const char* deviceVendor;
        const char* version;
        bool usable;
        const char* status;
    } cases[] = {
        {"Portable Computing Language", "The pocl project", "GenuineIntel", "OpenCL 3.0 PoCL", true, ""},
        {amdName, amdVendor, "GenuineIntel", "OpenCL 1.2 AMD-APP (1800.11)", false, "STATUS_INTEL_ON_AMD"},
        {"AMD APP", "Somebody", "GenuineIntel", "OpenCL 1.2", false, "STATUS_INTEL_ON_AMD"},
        {"Somebody", amdVendor, "GenuineIntel", "OpenCL 2.0", false, "STATUS_INTEL_ON_AMD"},
        {amdName, amdVendor, "AuthenticAMD", "OpenCL 1.2 AMD-APP", true, ""},
        {amdName, amdVendor, "genuineintel", "OpenCL 1.2", true, ""},
        {"NVIDIA CUDA", "NVIDIA Corporation", "NVIDIA Corporation", "OpenCL 1.0 CUDA", false, "STATUS_OCL10"},
        {"Intel(R) OpenCL", "Intel(R) Corporation", "Intel(R) Corporation", "OpenCL 1.1 ", false,
         "STATUS_OCL_OLDDRIVER"},
        {"NVIDIA CUDA", "NVIDIA Corporation", "NVIDIA Corporation", "OpenCL 1.1 CUDA", true, ""},
        {"Other", "Other", "nvidia corp", "OpenCL 1.1", true, ""},
        {amdName, amdVendor, "GenuineIntel", "OpenCL 1.1 AMD-APP", false, "STATUS_OCL_OLDDRIVER"},
        {amdName, amdVendor, "GenuineIntel", "OpenCL 1.0 AMD-APP", false, "STATUS_OCL10"},
        {"Intel(R) OpenCL", "Intel(R) Corporation", "Intel(R) Corporation", "OpenCL 1.2", true, ""},
        {"Intel(R) OpenCL", "Intel(R) Corporation", "Intel(R) Corporation", "OpenCL 2.1", true, ""},
    };
    for (const auto& c : cases)
    {
        // A single device forms no combined entry, so entries[0] shows the rules for that device
        // alone.
        const auto entries = buildConfigurations(
            {platform(0, {device(0, CL_DEVICE_TYPE_CPU, "Dev", c.deviceVendor, true, c.version)},
                      c.platformName, c.platformVendor)});
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].usable, c.usable)
            << c.platformName << " / " << c.deviceVendor << " / " << c.version;
        EXPECT_EQ(entries[0].status, c.status)
            << c.platformName << " / " << c.deviceVendor << " / " << c.version;
    }
}

TEST(Configurations, OneDeviceGivesOneNamedSingleEntry)
{
    const auto entries = buildConfigurations({platform(3, {dgpu(7, "GeForce GTX 1080")})});
    ASSERT_EQ(entries.size(), 1u);
    const DeviceConfiguration& entry = entries[0];
    EXPECT_EQ(entry.name, "NVIDIA Corporation: GeForce GTX 1080");
    EXPECT_EQ(entry.vendor, "NVIDIA Corporation");
    EXPECT_EQ(entry.type, "dGPU");
    EXPECT_TRUE(entry.usable);
    EXPECT_EQ(entry.status, "");
    // The index is the position in the list, 0, although the handle was made from 3.
    EXPECT_EQ(entry.platformIndex, 0);
    EXPECT_EQ(entry.platform, platformId(3));
    EXPECT_EQ(entry.devices, ids({7}));
}

TEST(Configurations, SingleEntriesGetTheirTypeNames)
{
    const auto entries = buildConfigurations(
        {platform(0, {cpu(0, "C")}), platform(1, {igpu(1, "I")}), platform(2, {dgpu(2, "D")}),
         platform(3, {device(3, CL_DEVICE_TYPE_ACCELERATOR, "A", "V", false)}),
         platform(4, {device(4, CL_DEVICE_TYPE_CUSTOM, "X", "V", false)})});
    std::vector<std::string> types;
    for (const auto& entry : entries)
        types.push_back(entry.type);
    // A custom device gets an empty type name but keeps its entry.
    EXPECT_EQ(types, (std::vector<std::string>{"CPU", "iGPU", "dGPU", "ACC", ""}));
    // With one device on each platform, entry p must come from platform p.
    for (size_t p = 0; p < entries.size(); ++p)
        EXPECT_EQ(entries[p].platformIndex, static_cast<int>(p));
}

TEST(Configurations, TextsAreTrimmedAndCollapsed)
{
    const auto entries =
        buildConfigurations({platform(0, {device(0, CL_DEVICE_TYPE_GPU, "  Radeon \t HD  ",
                                                 " Advanced  Micro ", false, " OpenCL  1.1 ")})});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Advanced Micro: Radeon HD");
    // The doubled blank in " OpenCL  1.1 " must not hide the version from the old-driver rule.
    EXPECT_EQ(entries[0].status, "STATUS_OCL_OLDDRIVER");
}

TEST(Configurations, IdenticalNamesGiveAnMGpuEntry)
{
    // A, B, A: one group of the first and third devices.
    const auto entries =
        buildConfigurations({platform(0, {dgpu(0, "A", "V1"), dgpu(1, "B", "V2"), dgpu(2, "A", "V3")})});
    // Three single entries and one group; B occurs once and forms none.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "V1: A");
    EXPECT_EQ(entries[1].name, "V2: B");
    EXPECT_EQ(entries[2].name, "V3: A");
    // Only the device name decides the grouping: V1 and V3 differ, yet both devices named A belong
    // together. The group's name takes the vendor of its first device, while its vendor field
    // stays empty.
    const DeviceConfiguration& group = entries[3];
    EXPECT_EQ(group.name, "V1: A (x2)");
    EXPECT_EQ(group.type, "mGPU");
    EXPECT_EQ(group.vendor, "");
    EXPECT_EQ(group.devices, ids({0, 2}));
    EXPECT_TRUE(group.usable);
    EXPECT_EQ(group.platform, platformId(0));
}

TEST(Configurations, MGpuGroupsFollowTheByteOrderOfTheirNames)
{
    const auto entries = buildConfigurations(
        {platform(0, {dgpu(0, "b"), dgpu(1, "B"), dgpu(2, "b"), dgpu(3, "B"), dgpu(4, "b"), dgpu(5, "c")})});
    // Six singles and two groups, as "c" occurs once. 'B' sorts before 'b' in byte order, although
    // a "b" device comes first on the platform. Inside a group the devices keep their platform
    // order.
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[6].name, "NVIDIA Corporation: B (x2)");
    EXPECT_EQ(entries[6].devices, ids({1, 3}));
    EXPECT_EQ(entries[7].name, "NVIDIA Corporation: b (x3)");
    EXPECT_EQ(entries[7].devices, ids({0, 2, 4}));
}

TEST(Configurations, HostUnifiedDevicesGiveACpuIGpuEntry)
{
    // A discrete GPU first, then a host-unified CPU and integrated GPU.
    const auto entries =
        buildConfigurations({platform(0, {dgpu(0, "D", "DV"), cpu(1, "C", "CV"), igpu(2, "I", "IV")})});
    ASSERT_EQ(entries.size(), 4u);
    // The discrete GPU has no host-unified memory and is left out. The device names are joined in
    // platform order, and the vendor is that of the integrated GPU, not of the CPU.
    const DeviceConfiguration& group = entries[3];
    EXPECT_EQ(group.name, "IV: C + I");
    EXPECT_EQ(group.vendor, "IV");
    EXPECT_EQ(group.type, "CPU-iGPU");
    EXPECT_EQ(group.devices, ids({1, 2}));
    EXPECT_TRUE(group.usable);
}

TEST(Configurations, OneHostUnifiedDeviceGivesNoCombinedEntry)
{
    const auto entries = buildConfigurations({platform(0, {dgpu(0, "D"), cpu(1, "C")})});
    // Two devices are not enough: both must have host-unified memory, and the discrete GPU does
    // not.
    ASSERT_EQ(entries.size(), 2u);
}

TEST(Configurations, CombinedEntriesTakeTheLastUnusableMembersStatus)
{
    const std::string amd = "AMD Accelerated Parallel Processing";
    // CPU on AMD's runtime of an Intel processor, then a usable integrated GPU.
    auto entries = buildConfigurations(
        {platform(0, {cpu(0, "C", "GenuineIntel"), igpu(1, "I", "Advanced Micro Devices, Inc.")}, amd, amd)});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].type, "CPU-iGPU");
    EXPECT_FALSE(entries[2].usable);
    // The CPU is unusable and comes first; the usable GPU after it must not clear the status.
    EXPECT_EQ(entries[2].status, "STATUS_INTEL_ON_AMD");

    // Three identical devices: an old driver, a usable one, a 1.0 device; the last unusable one speaks.
    entries = buildConfigurations({platform(0, {dgpu(0, "G", "V"), dgpu(1, "G", "V"), dgpu(2, "G", "V")})});
    // All three still report OpenCL 1.2 here, so the group is usable. The changed versions follow
    // in the copy below.
    ASSERT_EQ(entries.back().type, "mGPU");
    EXPECT_TRUE(entries.back().usable);

    PlatformRecord mixed = platform(0, {dgpu(0, "G", "V"), dgpu(1, "G", "V"), dgpu(2, "G", "V")});
    // Vendor V is not NVIDIA, so 1.1 gives device 0 STATUS_OCL_OLDDRIVER. Device 2 gets
    // STATUS_OCL10, and being later it decides the status of the group.
    mixed.devices[0].version = "OpenCL 1.1";
    mixed.devices[2].version = "OpenCL 1.0";
    entries = buildConfigurations({mixed});
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].name, "V: G (x3)");
    EXPECT_FALSE(entries[3].usable);
    EXPECT_EQ(entries[3].status, "STATUS_OCL10");
    // The group's state does not spread back: the 1.2 device can still be chosen alone.
    EXPECT_TRUE(entries[1].usable);
}

TEST(Configurations, IdenticalHostUnifiedDevicesGiveBothCombinedEntries)
{
    // Two identical CPU devices of one platform: the machine's devices split in two.
    const auto entries = buildConfigurations(
        {platform(0, {cpu(0, "pthread", "AuthenticAMD"), cpu(1, "pthread", "AuthenticAMD")})});
    // The two grouping rules do not exclude each other, so the same pair appears once by its
    // shared name and once by its host-unified memory. The type CPU-iGPU does not prove that a GPU
    // is present: here both members are CPUs.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "AuthenticAMD: pthread");
    EXPECT_EQ(entries[1].name, "AuthenticAMD: pthread");
    EXPECT_EQ(entries[2].name, "AuthenticAMD: pthread (x2)");
    EXPECT_EQ(entries[2].type, "mGPU");
    EXPECT_EQ(entries[3].name, "AuthenticAMD: pthread + pthread");
    EXPECT_EQ(entries[3].type, "CPU-iGPU");
    EXPECT_EQ(entries[3].devices, ids({0, 1}));
}

TEST(Configurations, SinglesComeFirstThenCombinedEntriesPlatformByPlatform)
{
    // Platform 0: host-unified CPU and integrated GPU. Platform 1: two identical discrete GPUs.
    const auto entries = buildConfigurations({platform(0, {cpu(0, "C", "CV"), igpu(1, "I", "IV")}),
                                              platform(1, {dgpu(2, "G", "V"), dgpu(3, "G", "V")})});
    // The order matters beyond display, since selectConfiguration takes a position in this list.
    // The singles of both platforms come before the first combined entry, so platform 0 owns
    // indices 0, 1 and 4, and platform 1 owns 2, 3 and 5.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CV: C", "CPU"}, {"IV: I", "iGPU"},         {"V: G", "dGPU"},
        {"V: G", "dGPU"}, {"IV: C + I", "CPU-iGPU"}, {"V: G (x2)", "mGPU"},
    };
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(entries[i].name, expected[i].first) << i;
        EXPECT_EQ(entries[i].type, expected[i].second) << i;
    }
    EXPECT_EQ(entries[4].platformIndex, 0);
    EXPECT_EQ(entries[5].platformIndex, 1);
    EXPECT_EQ(entries[5].platform, platformId(1));
}

TEST(Configurations, MGpuComesBeforeCpuIGpuWithinAPlatform)
{
    const auto entries = buildConfigurations({platform(0, {igpu(0, "I"), igpu(1, "I")})});
    // Both rules match this pair, so entries 2 and 3 show the order in which the rules add their
    // entries.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[2].type, "mGPU");
    EXPECT_EQ(entries[3].type, "CPU-iGPU");
}

TEST(Configurations, NoPlatformGivesNoEntries)
{
    EXPECT_TRUE(buildConfigurations({}).empty());
}

// The six entries are, by index: 0 CPU and 1 integrated GPU of platform 0, 2 and 3 the equal GPUs
// of platform 1, 4 the CPU-iGPU pair, 5 the mGPU pair. The tests select by these numbers.
// GoogleTest makes a new fixture object for each test, so changes to entries_ do not carry over.
class SelectConfiguration : public ::testing::Test
{
protected:
    std::vector<DeviceConfiguration> entries_ =
        buildConfigurations({platform(0, {cpu(0, "C", "CV"), igpu(1, "I", "IV")}),
                             platform(1, {dgpu(2, "G", "V"), dgpu(3, "G", "V")})});
    std::vector<ConfigInfo> configs_;
    // Stays null when no entry is selected, which a caller can tell apart from a list of contexts.
    std::unique_ptr<ContextList> contexts_;
};

TEST_F(SelectConfiguration, EveryEntryBecomesAConfigInfo)
{
    // All six entries are usable as built, so one is changed by hand to show that an unusable
    // entry is still listed, with its reason.
    entries_[1].usable = false;
    entries_[1].status = "STATUS_OCL10";
    // Index -1 selects nothing: the list is filled and no context is made.
    selectConfiguration(entries_, configs_, -1, true, false, false, &contexts_);
    ASSERT_EQ(configs_.size(), entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i)
    {
        EXPECT_EQ(configs_[i].name, entries_[i].name);
        EXPECT_EQ(configs_[i].type, entries_[i].type);
        EXPECT_EQ(configs_[i].usable, entries_[i].usable);
        EXPECT_EQ(configs_[i].status, entries_[i].status);
    }
    EXPECT_EQ(contexts_, nullptr);
}

TEST_F(SelectConfiguration, TheSelectedEntryGetsOneContextPerDevice)
{
    // Entry 5 is the pair of equal GPUs. Its devices do not share a context: each gets its own,
    // and both carry configIndex 5.
    selectConfiguration(entries_, configs_, 5, false, true, false, &contexts_);
    ASSERT_NE(contexts_, nullptr);
    ASSERT_EQ(contexts_->size(), 2u);
    for (int j = 0; j < 2; ++j)
    {
        const Context& context = *(*contexts_)[j];
        // Context j holds just device 2 + j, so the contexts follow the order of the devices in
        // the entry.
        EXPECT_EQ(context.devices(), ids({2 + j}));
        EXPECT_EQ(context.platform(), platformId(1));
        EXPECT_EQ(context.configIndex, 5);
        EXPECT_EQ(context.platformIndex, 1);
        EXPECT_EQ(context.deviceIndex, j);
        EXPECT_FALSE(context.fastmath);
        EXPECT_TRUE(context.nativemath);
        EXPECT_FALSE(context.interop);
        // Selection makes records only. Nothing is opened in the runtime, which is why invented
        // handles work here.
        EXPECT_EQ(context.handle(), nullptr);
        EXPECT_EQ(context.properties(),
                  (std::vector<cl_context_properties>{
                      CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platformId(1)), 0}));
    }
    // A selection does not shorten the list: all six entries are still reported.
    EXPECT_EQ(configs_.size(), 6u);
}

TEST_F(SelectConfiguration, ASingleEntryGetsOneContext)
{
    selectConfiguration(entries_, configs_, 1, true, false, false, &contexts_);
    ASSERT_NE(contexts_, nullptr);
    ASSERT_EQ(contexts_->size(), 1u);
    EXPECT_EQ((*contexts_)[0]->devices(), ids({1}));
    EXPECT_EQ((*contexts_)[0]->configIndex, 1);
    EXPECT_EQ((*contexts_)[0]->platformIndex, 0);
    // Counted within the entry, not the platform: device 1 is the second on its platform, yet the
    // only one of this entry.
    EXPECT_EQ((*contexts_)[0]->deviceIndex, 0);
    EXPECT_TRUE((*contexts_)[0]->fastmath);
}

TEST_F(SelectConfiguration, AnIndexOutsideTheListMakesNoContexts)
{
    // Covers both ends: -1 lies before the list and 6 is the first index past its six entries.
    for (int index : {-1, 6, 100})
    {
        // Emptied so that the size check below counts the entries of this call alone.
        configs_.clear();
        selectConfiguration(entries_, configs_, index, true, false, false, &contexts_);
        EXPECT_EQ(contexts_, nullptr) << index;
        EXPECT_EQ(configs_.size(), 6u);
    }
}

TEST_F(SelectConfiguration, WithoutAContextOutputOnlyTheListIsFilled)
{
    // Index 0 is valid, so it is the null output pointer alone that prevents the contexts from
    // being made.
    selectConfiguration(entries_, configs_, 0, true, false, false, nullptr);
    EXPECT_EQ(configs_.size(), 6u);
}

TEST(AddContext, AppendsAContextWithItsIndicesAndSwitches)
{
    ContextList contexts;
    // After the extra properties come configIndex 3, platformIndex 2 and deviceIndex 1, then
    // fastmath, nativemath and interop. Three ints and three bools in a row can be swapped without
    // a compiler error, so the indices all differ here.
    addContext(contexts, platformId(2), ids({4}), {0x1234, 5}, 3, 2, 1, false, true, false);
    ASSERT_EQ(contexts.size(), 1u);
    const Context& context = *contexts[0];
    EXPECT_EQ(context.properties(),
              (std::vector<cl_context_properties>{CL_CONTEXT_PLATFORM,
                                                  reinterpret_cast<cl_context_properties>(platformId(2)),
                                                  0x1234, 5, 0}));
    EXPECT_EQ(context.configIndex, 3);
    EXPECT_EQ(context.platformIndex, 2);
    EXPECT_EQ(context.deviceIndex, 1);
    EXPECT_FALSE(context.fastmath);
    EXPECT_TRUE(context.nativemath);
    // Switches of construction that addContext leaves alone.
    EXPECT_TRUE(context.fullProfile);
    EXPECT_FALSE(context.glSharing);
    EXPECT_EQ(context.deviceKey, "");
}

TEST(AddContext, SharingPropertiesAreAddedOnlyAtCreationWhileInteropIsOn)
{
    ContextList contexts;
    addContext(contexts, platformId(0), ids({0}), {}, 0, 0, 0, true, false, true);
    ASSERT_EQ(contexts.size(), 1u);
    Context& context = *contexts[0];
    EXPECT_TRUE(context.interop);
    EXPECT_EQ(context.properties().size(), 3u) << "no GL context is read when the record is made";

    // Platform pair, GL context pair, GLX display pair, terminator (no context is current here).
    const auto properties = context.creationProperties();
    // Three values from the record plus two pairs make seven. The values at 3 and 5 are left
    // unchecked, as they depend on the GL context that is current in the thread.
    ASSERT_EQ(properties.size(), 7u);
    EXPECT_EQ(properties[2], CL_GL_CONTEXT_KHR);
    EXPECT_EQ(properties[4], CL_GLX_DISPLAY_KHR);
    EXPECT_EQ(properties[6], 0);

    context.interop = false; // a CPU device switches sharing off before creation
    // The sharing pairs are worked out on each call and not stored in the record, so clearing the
    // flag is enough to drop them.
    EXPECT_EQ(context.creationProperties(), context.properties());
}

// A runtime that serves a table through the four listing functions.
namespace fake
{

// The OpenCL listing functions take no user pointer, so the fake can reach its data only through
// globals. They outlive a test, and ReadPlatforms::SetUp resets them.
cl_int platformStatus = CL_SUCCESS;
std::vector<PlatformRecord> table;
// Lets a test see how often the memory query was made, not just what it returned.
int hostUnifiedQueries = 0;

// Serves both halves of the usual pair of calls: with a null value it only reports the size, then
// it fills a buffer of that size. The size includes the terminating zero, so "Iris" reports 5. A
// buffer that is too short is refused and left unwritten.
cl_int copyOut(const std::string& text, size_t size, void* value, size_t* sizeReturn)
{
    if (sizeReturn)
        *sizeReturn = text.size() + 1;
    if (value)
    {
        if (size < text.size() + 1)
            return CL_INVALID_VALUE;
        std::memcpy(value, text.c_str(), text.size() + 1);
    }
    return CL_SUCCESS;
}

// For values of fixed size. It insists on the exact size, where the standard also accepts a larger
// buffer, so reading a cl_bool into a one-byte bool fails here rather than passing by luck.
template <typename T> cl_int copyOut(T number, size_t size, void* value)
{
    if (!value || size != sizeof(T))
        return CL_INVALID_VALUE;
    std::memcpy(value, &number, sizeof(T));
    return CL_SUCCESS;
}

// The result points into table and is valid only until the table is changed.
const PlatformRecord* findPlatform(cl_platform_id id)
{
    for (const PlatformRecord& platform : table)
        if (platform.platform == id)
            return &platform;
    return nullptr;
}

const DeviceRecord* findDevice(cl_device_id id)
{
    for (const PlatformRecord& platform : table)
        for (const DeviceRecord& device : platform.devices)
            if (device.device == id)
                return &device;
    return nullptr;
}

cl_int getPlatformIDs(cl_uint count, cl_platform_id* platforms, cl_uint* countReturn)
{
    // Comes before any output is written, so the caller's count keeps the value it had.
    if (platformStatus != CL_SUCCESS)
        return platformStatus;
    if (countReturn)
        *countReturn = static_cast<cl_uint>(table.size());
    // A null array makes this the counting call. Otherwise the loop stops at the caller's capacity
    // or the end of the table, whichever is first.
    for (cl_uint i = 0; platforms && i < count && i < table.size(); ++i)
        platforms[i] = table[i].platform;
    return CL_SUCCESS;
}

cl_int getPlatformInfo(cl_platform_id id, cl_platform_info parameter, size_t size, void* value,
                       size_t* sizeReturn)
{
    const PlatformRecord* platform = findPlatform(id);
    if (!platform)
        return CL_INVALID_PLATFORM;
    if (parameter == CL_PLATFORM_NAME)
        return copyOut(platform->name, size, value, sizeReturn);
    if (parameter == CL_PLATFORM_VENDOR)
        return copyOut(platform->vendor, size, value, sizeReturn);
    return CL_INVALID_VALUE;
}

cl_int getDeviceIDs(cl_platform_id id, cl_device_type, cl_uint count, cl_device_id* devices,
                    cl_uint* countReturn)
{
    const PlatformRecord* platform = findPlatform(id);
    if (!platform)
        return CL_INVALID_PLATFORM;
    // OpenCL reports a platform without devices as this error and not as a count of zero, so the
    // reader must take it for an empty list.
    if (platform->devices.empty())
        return CL_DEVICE_NOT_FOUND;
    if (countReturn)
        *countReturn = static_cast<cl_uint>(platform->devices.size());
    // The requested device type is ignored: every device of the platform is returned.
    for (cl_uint i = 0; devices && i < count && i < platform->devices.size(); ++i)
        devices[i] = platform->devices[i].device;
    return CL_SUCCESS;
}

cl_int getDeviceInfo(cl_device_id id, cl_device_info parameter, size_t size, void* value, size_t* sizeReturn)
{
    const DeviceRecord* device = findDevice(id);
    if (!device)
        return CL_INVALID_DEVICE;
    switch (parameter)
    {
    case CL_DEVICE_NAME:
        return copyOut(device->name, size, value, sizeReturn);
    case CL_DEVICE_VENDOR:
        return copyOut(device->vendor, size, value, sizeReturn);
    case CL_DEVICE_VERSION:
        return copyOut(device->version, size, value, sizeReturn);
    case CL_DEVICE_TYPE:
        // The explicit template argument picks the number overload and sets the width of the
        // answer: 8 bytes for cl_device_type, 4 for the cl_bool below.
        return copyOut<cl_device_type>(device->type, size, value);
    case CL_DEVICE_HOST_UNIFIED_MEMORY:
        // Counted before the size is checked, so a refused query counts as well.
        ++hostUnifiedQueries;
        return copyOut<cl_bool>(device->hostUnifiedMemory ? CL_TRUE : CL_FALSE, size, value);
    default:
        return CL_INVALID_VALUE;
    }
}

// The initializers follow the member order of RuntimeApi. The table is const; a test that needs a
// failing function changes a copy.
const RuntimeApi api{&getPlatformIDs, &getPlatformInfo, &getDeviceIDs, &getDeviceInfo};

} // namespace fake

class ReadPlatforms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake::platformStatus = CL_SUCCESS;
        fake::table.clear();
        fake::hostUnifiedQueries = 0;
    }
};

TEST_F(ReadPlatforms, NoDriverOrNoPlatformGivesAnEmptyList)
{
    fake::platformStatus = -1001; // CL_PLATFORM_NOT_FOUND_KHR: the loader found no driver
    // Status -1001 is the one failure shown here to mean "nothing installed"; it must give an
    // empty list, while the error in the next test throws.
    EXPECT_TRUE(readPlatforms(fake::api).empty());
    fake::platformStatus = CL_SUCCESS;
    // SetUp left the table empty, so this time the runtime succeeds and reports zero platforms.
    EXPECT_TRUE(readPlatforms(fake::api).empty());
}

TEST_F(ReadPlatforms, AFailingPlatformQueryThrowsWithoutASourcePosition)
{
    fake::platformStatus = CL_OUT_OF_HOST_MEMORY;
    LogCapture log;
    try
    {
        readPlatforms(fake::api);
        FAIL() << "no exception";
    }
    catch (const Exception& e)
    {
        EXPECT_STREQ(e.text, "CL_OUT_OF_HOST_MEMORY");
    }
    // The failure is logged with a placeholder for the position, unlike CVX_CL_CHECK, which names
    // the calling file and line.
    EXPECT_TRUE(log.contains("[ERROR]: OpenCL error CL_OUT_OF_HOST_MEMORY [-6]\nfile: unknown, line: 0"));
}

TEST_F(ReadPlatforms, ReadsTrimmedTextsTypesAndHostUnifiedMemory)
{
    // The texts carry blanks and a tab on purpose: readPlatforms must clean them itself, before
    // buildConfigurations sees them.
    fake::table = {platform(
        0, {device(0, CL_DEVICE_TYPE_GPU, " Iris\t Xe ", "Intel(R)  Corporation ", true, "OpenCL 3.0 NEO ")},
        " Intel(R) OpenCL ", "Intel(R) Corporation")};
    const auto platforms = readPlatforms(fake::api);
    ASSERT_EQ(platforms.size(), 1u);
    EXPECT_EQ(platforms[0].platform, platformId(0));
    EXPECT_EQ(platforms[0].name, "Intel(R) OpenCL");
    ASSERT_EQ(platforms[0].devices.size(), 1u);
    const DeviceRecord& record = platforms[0].devices[0];
    EXPECT_EQ(record.device, deviceId(0));
    EXPECT_EQ(record.name, "Iris Xe");
    EXPECT_EQ(record.vendor, "Intel(R) Corporation");
    EXPECT_EQ(record.version, "OpenCL 3.0 NEO");
    EXPECT_EQ(record.type, static_cast<cl_device_type>(CL_DEVICE_TYPE_GPU));
    EXPECT_TRUE(record.hostUnifiedMemory);
}

TEST_F(ReadPlatforms, HostUnifiedMemoryIsAskedOnlyWhereTheRulesNeedIt)
{
    // A lone CPU needs it for nothing (OpenCL 1.0 devices do not know the query).
    fake::table = {platform(0, {cpu(0, "C")})};
    // The result is dropped, as only the number of queries matters.
    readPlatforms(fake::api);
    EXPECT_EQ(fake::hostUnifiedQueries, 0);
    // A GPU needs it for its type name; two devices need it for the grouping.
    fake::table = {platform(0, {dgpu(0, "G")}), platform(1, {cpu(1, "C"), cpu(2, "C")})};
    readPlatforms(fake::api);
    // One query for the GPU on platform 0 and two for the CPUs on platform 1. The counter was
    // still 0 after the first part, so it needs no reset.
    EXPECT_EQ(fake::hostUnifiedQueries, 3);
}

TEST_F(ReadPlatforms, APlatformWithoutDevicesAddsNoEntries)
{
    fake::table = {platform(0, {}), platform(1, {dgpu(1, "G", "V")})};
    const auto entries = buildConfigurations(readPlatforms(fake::api));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "V: G");
    // The empty platform still takes up index 0, so the index keeps matching the runtime's own
    // platform list.
    EXPECT_EQ(entries[0].platformIndex, 1);
}

TEST_F(ReadPlatforms, AFailingDeviceQueryAbortsTheWholeList)
{
    fake::table = {platform(0, {cpu(0, "C")})};
    auto failing = fake::api;
    // A lambda without captures converts to the plain function pointer that RuntimeApi holds.
    // Platform and device listing still work, so the failure comes from the first device query.
    failing.getDeviceInfo = [](cl_device_id, cl_device_info, size_t, void*, size_t*) -> cl_int
    { return CL_INVALID_DEVICE; };
    LogCapture log;
    // A device that cannot be read is not skipped: the exception ends the whole listing, and no
    // partial list is returned.
    EXPECT_THROW(readPlatforms(failing), Exception);
    EXPECT_TRUE(log.containsPart("CL_INVALID_DEVICE [-33]\nfile: unknown, line: 0"));
}
