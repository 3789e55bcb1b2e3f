// GL/gl.h and EGL/egl.h define these names as numbers; the key constants must not care.
#define GL_VENDOR 0x1F00
#define GL_MAX_TEXTURE_SIZE 0x0D33
#define EGL_VENDOR 0x3053

#include "sysinfo/Keys.h"
#include "sysinfo/Store.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{

// One constant of the table: its name as written, its text, and the name the naming
// rule gives for that text.
struct KeyEntry
{
    std::string name;
    std::string text;
    std::string ruleName;
    bool complete; // a complete key or group prefix, not a relative segment
};

// Upper case, every run of "/", " ", "(" and ")" as one "_", no trailing "_".
std::string nameFromText(const std::string& text)
{
    std::string name;
    bool inSeparatorRun = false;
    for (char c : text)
    {
        if (c == '/' || c == ' ' || c == '(' || c == ')')
        {
            if (!inSeparatorRun)
                name += '_';
            inSeparatorRun = true;
            continue;
        }
        inSeparatorRun = false;
        name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    if (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

std::vector<KeyEntry> allEntries()
{
    std::vector<KeyEntry> entries;
#define PATH(name, text) entries.push_back({#name, text, nameFromText(text), true});
#define SEGMENT(parent, name, text)                                                                          \
    entries.push_back({#parent "_" #name, text, #parent "_" + nameFromText(text), false});
#define ITEM(group, name, text)                                                                              \
    entries.push_back({#group "_ITEM_" #name, text, #group "_ITEM_" + nameFromText(text), false});
#define API_NAME(parent, name, parentText)                                                                   \
    entries.push_back({#parent "_" #name, parentText "/" #name, nameFromText(parentText "/" #name), true});
    SYSINFO_KEY_LIST(PATH, SEGMENT, ITEM, API_NAME)
#undef PATH
#undef SEGMENT
#undef ITEM
#undef API_NAME
    return entries;
}

size_t countNamesBeginning(const std::vector<KeyEntry>& entries, const std::string& prefix)
{
    size_t n = 0;
    for (const KeyEntry& entry : entries)
        n += entry.name.compare(0, prefix.size(), prefix) == 0;
    return n;
}

} // namespace

TEST(KeysTest, VocabularyHasEveryConstant)
{
    const std::vector<KeyEntry> entries = allEntries();
    EXPECT_EQ(entries.size(), 274u);
    EXPECT_EQ(countNamesBeginning(entries, "API_CL_DEVICES_ITEM_"), 62u);
    EXPECT_EQ(countNamesBeginning(entries, "API_GL_FEATURES_"), 53u);
    EXPECT_EQ(countNamesBeginning(entries, "API_CL_PLATFORMS_ITEM_"), 5u);
    EXPECT_EQ(countNamesBeginning(entries, "CAMERA_ITEM_"), 16u);
}

TEST(KeysTest, NamesFollowTheirTexts)
{
    for (const KeyEntry& entry : allEntries())
        EXPECT_EQ(entry.name, entry.ruleName) << entry.text;
}

TEST(KeysTest, TextsAreSlashPathsAndCompleteKeysAreUnique)
{
    std::set<std::string> complete;
    for (const KeyEntry& entry : allEntries())
    {
        ASSERT_FALSE(entry.text.empty()) << entry.name;
        EXPECT_NE(entry.text.front(), '/') << entry.name;
        EXPECT_NE(entry.text.back(), '/') << entry.name;
        if (entry.complete)
        {
            EXPECT_TRUE(complete.insert(entry.text).second) << entry.text;
        }
    }
}

TEST(KeysTest, ConstantsHoldTheirTexts)
{
    namespace k = sysinfo::keys;
    const struct
    {
        const std::string& constant;
        const char* text;
    } cases[] = {
        // complete paths
        {k::BATTERY_LEVEL, "battery/level"},
        {k::OS_NAME, "os/name"},
        {k::MULTI_GPU_SLI_GPU_COUNT, "multi_gpu/sli/gpu_count"},
        {k::MULTI_GPU_CROSSFIRE, "multi_gpu/crossfire"},
        {k::FEATURES_CAMERA_REAR, "features/camera (rear)"},
        {k::FEATURES_CAMERA_FACE, "features/camera (face)"},
        {k::SERVER_NOT_SUPPORTED, "server/not_supported"},
        {k::WMI, "wmi"},
        {k::API_GL_FEATURES_GL_MAX_TEXTURE_SIZE, "api/gl/features/GL_MAX_TEXTURE_SIZE"},
        {k::API_GL_FEATURES_GL_VENDOR, "api/gl/features/GL_VENDOR"},
        {k::API_EGL_FEATURES_EGL_VENDOR, "api/egl/features/EGL_VENDOR"},
        // segments below api/cl and api/gl
        {k::API_CL_AVAILABLE, "available"},
        {k::API_CL_OVERALL_DEVICE_COUNT, "overall_device_count"},
        {k::API_CL_DEVICE_COUNT, "device_count"},
        {k::API_GL_CONFIGURATION_COUNT, "configuration_count"},
        // item suffixes
        {k::CPU_ITEM_NAME, "name"},
        {k::GPU_ITEM_NAME, "name"},
        {k::DISPLAY_ITEM_RES_X, "res/x"},
        {k::API_CL_DEVICES_ITEM_ADDRESS_BITS, "address_bits"},
        {k::API_CL_CONFIGURATIONS_ITEM_TYPE, "type"},
        {k::CAMERA_ITEM_HAS_HDR, "has/hdr"},
        {k::STORAGE_ITEM_IS_REMOVABLE, "is/removable"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.constant, c.text);
}

TEST(KeysTest, CompleteKeysByEachForm)
{
    namespace k = sysinfo::keys;
    const std::string platform0 = k::API_CL + "/" + k::API_CL_PLATFORMS + "/0";
    const std::string device0 = platform0 + "/" + k::API_CL_DEVICES + "/0";
    const struct
    {
        std::string composed;
        const char* text;
    } cases[] = {
        {k::BATTERY_LEVEL, "battery/level"},
        {k::API_CL + "/" + k::API_CL_AVAILABLE, "api/cl/available"},
        {k::API_CL + "/" + k::API_CL_CONFIGURATION_COUNT, "api/cl/configuration_count"},
        {sysinfo::makeKey(k::CPU, 0, k::CPU_ITEM_NAME), "cpu/0/name"},
        {sysinfo::makeKey(k::GPU, 0, k::GPU_ITEM_NAME), "gpu/0/name"},
        {sysinfo::makeKey(k::CPU, 10, k::CPU_ITEM_NAME), "cpu/10/name"},
        {sysinfo::makeKey(k::DISPLAY, 1, k::DISPLAY_ITEM_RES_X), "display/1/res/x"},
        {platform0 + "/" + k::API_CL_PLATFORMS_ITEM_NAME, "api/cl/platforms/0/name"},
        {platform0 + "/" + k::API_CL_DEVICE_COUNT, "api/cl/platforms/0/device_count"},
        {device0 + "/" + k::API_CL_DEVICES_ITEM_NAME, "api/cl/platforms/0/devices/0/name"},
        {sysinfo::makeKey(k::API_CL + "/" + k::API_CL_CONFIGURATIONS, 3, k::API_CL_CONFIGURATIONS_ITEM_TYPE),
         "api/cl/configurations/3/type"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.composed, c.text);
}

TEST(KeysTest, CountWordsCoverOneToTwenty)
{
    EXPECT_EQ(std::size(sysinfo::countWords), 20u);
    EXPECT_EQ(sysinfo::countWords[0], "single");
    EXPECT_EQ(sysinfo::countWords[1], "dual");
    EXPECT_EQ(sysinfo::countWords[3], "quad");
    EXPECT_EQ(sysinfo::countWords[19], "icosa");
}
