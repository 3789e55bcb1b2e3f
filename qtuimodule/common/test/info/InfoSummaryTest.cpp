/*
 * Checks how the slash-separated keys of a sysinfo::Store become summary rows and detail lists.
 * Each case fills a fresh store with a few keys, builds the whole summary, and compares the rows
 * with a given title as short strings. Several cases then add keys to the same store and build
 * again, to show which key takes precedence over which. The final cases call the smaller functions
 * directly: the OpenCL and OpenGL lists, the resolution names and the functions that copy a stored
 * text into a row.
 */
#include "qtuimodule/common/info/InfoSummary.h"

#include "sysinfo/Store.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

// A row as "title|major|minor" and its flags as "name=0/1" joined with commas.
std::string describe(const InfoSummaryRow& row)
{
    // Both bars are written even when a text is empty, so "Device||" means a row with a title and
    // nothing else.
    return row.getTitle() + "|" + row.getMajor() + "|" + row.getMinor();
}

// Keeps the order in which the row holds its flags, so the expected strings check the order as
// well. A row without flags gives an empty string.
std::string flagsOf(const InfoSummaryRow& row)
{
    std::string text;
    for (const InfoFeatureFlag& flag : row.getFeatures())
        text += (text.empty() ? "" : ",") + flag.name + "=" + (flag.present ? "1" : "0");
    return text;
}

// Builds the summary anew on each call, so a case can change the store between two calls and see
// the effect. No row with that title gives an empty list.
std::vector<std::string> rowsTitled(const sysinfo::Store& store, const std::string& title)
{
    std::vector<std::string> rows;
    for (const InfoSummaryRow& row : buildSystemInfoSummary(store))
        if (row.getTitle() == title)
            rows.push_back(describe(row));
    return rows;
}

// The count is checked with EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value. With no match, a default row is returned, so the caller's own comparison still
// runs and reports.
InfoSummaryRow onlyRowTitled(const sysinfo::Store& store, const std::string& title)
{
    std::vector<InfoSummaryRow> found;
    for (const InfoSummaryRow& row : buildSystemInfoSummary(store))
        if (row.getTitle() == title)
            found.push_back(row);
    EXPECT_EQ(found.size(), 1u) << title;
    return found.empty() ? InfoSummaryRow() : found.front();
}

} // namespace

TEST(InfoSummaryTest, StoreWithOnlyAWmiFailureGivesTheBareRows)
{
    sysinfo::Store store;
    store.setString("wmi", "ERROR");
    std::vector<std::string> rows;
    for (const InfoSummaryRow& row : buildSystemInfoSummary(store))
        rows.push_back(describe(row));
    // The OS text is name, space and build number, so with both missing a single space remains.
    // GPU, CL API and Storage have no bare row and are absent from the list.
    EXPECT_EQ(rows, (std::vector<std::string>{"Device||", "OS| |", "Display||", "CPU|0 core|", "3D API||",
                                              "Memory||", "Battery|BatteryUnplugged|", "Features||"}));
    EXPECT_TRUE(onlyRowTitled(store, "Features").getFeatures().empty());
}

TEST(InfoSummaryTest, DeviceAndOperatingSystemFallBackInOrder)
{
    sysinfo::Store store;
    // The device's own name is not used yet: as long as "device/id" is missing, the build model
    // wins.
    store.setString("device/name", "Own name");
    store.setString("os/build_details/XZBPD_OS_BUILD_MODEL", "Model 7");
    store.setString("os/name", "Debian");
    store.setInt("os/build", 12);
    EXPECT_EQ(rowsTitled(store, "Device"), std::vector<std::string>{"Device|Model 7|"});
    EXPECT_EQ(rowsTitled(store, "OS"), std::vector<std::string>{"OS|Debian 12|"});

    // The id itself is not displayed. Its presence is what switches the row from the build model
    // to the device's own name.
    store.setString("device/id", "a1b2");
    EXPECT_EQ(rowsTitled(store, "Device"), std::vector<std::string>{"Device|Own name|"});

    // The major and minor texts take precedence over everything worked out from the other keys,
    // for the device and for the system.
    store.setString("device/major", "Server device");
    store.setString("device/minor", "Server model");
    store.setString("os/major", "Server OS");
    store.setString("os/minor", "");
    EXPECT_EQ(rowsTitled(store, "Device"), std::vector<std::string>{"Device|Server device|Server model"});
    EXPECT_EQ(rowsTitled(store, "OS"), std::vector<std::string>{"OS|Server OS|"});
}

TEST(InfoSummaryTest, DisplaysPerItemAndAsAWholeScreen)
{
    sysinfo::Store store;
    store.setInt("display/count", 3);
    store.setLong("display/0/res/x", 1920);
    store.setLong("display/0/res/y", 1080);
    store.setDouble("display/0/diagonal", 23.8);
    store.setInt("display/0/dpi/x", 92);
    store.setInt("display/0/dpi/y", 93);
    // Without a resolution the diagonal stands alone, with no leading comma, and without a density
    // the minor text stays empty.
    store.setDouble("display/1/diagonal", 13.3);
    store.setString("display/2/major", "DELL U2720Q");
    store.setString("display/2/minor", "3840x2160");
    EXPECT_EQ(rowsTitled(store, "Display"),
              (std::vector<std::string>{"Display|1920x1080, 23.8\"|93 ppi", "Display|13.3\"|",
                                        "Display|DELL U2720Q|3840x2160"}));

    sysinfo::Store whole;
    // A count of 0 means one row for the whole screen, read from keys without an index.
    whole.setInt("display/count", 0);
    whole.setInt("display/res/x", 1080);
    whole.setInt("display/res/y", 1920);
    whole.setDouble("display/dpi/x", 401);
    whole.setDouble("display/dpi/y", 401);
    // The longer side comes first although x is the shorter one here. The diagonal is the square
    // root of 1080² + 1920², about 2203 pixels, divided by 401 per inch, which gives 5.5.
    EXPECT_EQ(rowsTitled(whole, "Display"), std::vector<std::string>{"Display|1920 x 1080, 5.5\"|"});
    // Without a density the diagonal cannot be worked out.
    whole.setDouble("display/dpi/y", 0);
    EXPECT_EQ(rowsTitled(whole, "Display"), std::vector<std::string>{"Display|1920 x 1080|"});

    sysinfo::Store none;
    // A negative count gives no row, unlike a missing count, which gives the bare "Display||" of
    // the first case.
    none.setInt("display/count", -1);
    EXPECT_TRUE(rowsTitled(none, "Display").empty());
}

TEST(InfoSummaryTest, ProcessorsByNameOrByCoreCountWord)
{
    sysinfo::Store named;
    named.setInt("cpu/count", 2);
    named.setString("cpu/0/name", "First CPU");
    named.setString("cpu/0/minor", "4 cores, 8 threads");
    named.setString("cpu/1/name", "Second CPU");
    EXPECT_EQ(rowsTitled(named, "CPU"),
              (std::vector<std::string>{"CPU|First CPU|4 cores, 8 threads", "CPU|Second CPU|"}));

    // Without named processors the row is built from the core count and frequency. Counts from the
    // word list use the word, and 21 falls back to the number. A frequency of 0 is left out. A
    // negative count gives just the number and "core", and its frequency is dropped.
    const struct
    {
        int cores;
        int frequency;
        const char* major;
    } cases[] = {{1, 0, "single core CPU"},
                 {4, 2400, "quad core CPU @2400MHz"},
                 {20, 1000, "icosa core CPU @1000MHz"},
                 {21, 0, "21 core CPU"},
                 {-2, 900, "-2 core"}};
    for (const auto& c : cases)
    {
        sysinfo::Store store;
        store.setInt("cores", c.cores);
        store.setInt("frequency", c.frequency);
        EXPECT_EQ(onlyRowTitled(store, "CPU").getMajor(), c.major) << c.cores;
    }
}

TEST(InfoSummaryTest, AdaptersAndOpenCLDevicesPerPlatform)
{
    sysinfo::Store store;
    store.setInt("gpu/count", 1);
    store.setString("gpu/0/name", "llvmpipe");
    store.setString("gpu/0/minor", "24.2");
    // The first platform has two devices and the second has one, so the expected rows show the
    // order: platform by platform, and within each by device index. The device name is the major
    // text and the platform name the minor one.
    store.setInt("api/cl/platform_count", 2);
    store.setString("api/cl/platforms/0/name", "Portable Computing Language");
    store.setInt("api/cl/platforms/0/device_count", 2);
    store.setString("api/cl/platforms/0/devices/0/name", "cpu-first");
    store.setString("api/cl/platforms/0/devices/1/name", "cpu-second");
    store.setString("api/cl/platforms/1/name", "Other platform");
    store.setInt("api/cl/platforms/1/device_count", 1);
    store.setString("api/cl/platforms/1/devices/0/name", "accelerator");
    EXPECT_EQ(rowsTitled(store, "GPU"), std::vector<std::string>{"GPU|llvmpipe|24.2"});
    // No row until the runtime was found.
    EXPECT_TRUE(rowsTitled(store, "CL API").empty());
    // The device keys were there all along; this key alone makes their rows appear.
    store.setString("api/cl/available", "YES");
    EXPECT_EQ(rowsTitled(store, "CL API"),
              (std::vector<std::string>{"CL API|cpu-first|Portable Computing Language",
                                        "CL API|cpu-second|Portable Computing Language",
                                        "CL API|accelerator|Other platform"}));
}

TEST(InfoSummaryTest, MemoryInGigabytesOrMegabytes)
{
    const struct
    {
        int64_t bytes;
        const char* major;
    } cases[] = {{17087760384LL, "15.9 GB"}, {536870912LL, "512 MB"}, {1073741824LL, "1 GB"}};
    for (const auto& c : cases)
    {
        sysinfo::Store store;
        store.setLong("memory/size", c.bytes);
        EXPECT_EQ(onlyRowTitled(store, "Memory").getMajor(), c.major) << c.bytes;
    }
}

TEST(InfoSummaryTest, DisksWithTextsGetARowEachOtherwiseOneTotal)
{
    sysinfo::Store sizes;
    sizes.setInt("storage/count", 2);
    sizes.setLong("storage/0/size", 500107862016LL);
    sizes.setLong("storage/1/size", 1000204886016LL);
    // The minor text lists each size in whole megabytes, cut off and not rounded: the second disk
    // has about 953869.7. The total is about 1397 GB, and at two significant digits it is printed
    // in exponent form.
    EXPECT_EQ(rowsTitled(sizes, "Storage"), std::vector<std::string>{"Storage|1.4e+03 GB|476940 + 953869"});

    sysinfo::Store texts;
    texts.setInt("storage/count", 2);
    texts.setString("storage/0/major", "Samsung SSD");
    texts.setString("storage/0/minor", "466 GB");
    texts.setString("storage/1/major", "WD Blue");
    EXPECT_EQ(rowsTitled(texts, "Storage"),
              (std::vector<std::string>{"Storage|Samsung SSD|466 GB", "Storage|WD Blue|"}));

    // The first disk keeps its row; the one without a text turns the rest into the total.
    sysinfo::Store mixed;
    mixed.setInt("storage/count", 3);
    // This disk has both a text and a size. The size does not appear in its own row but is still
    // counted in the total.
    mixed.setString("storage/0/major", "Samsung SSD");
    mixed.setLong("storage/0/size", 536870912LL);
    mixed.setLong("storage/1/size", 536870912LL);
    // 512 + 512 MB make the 1 GB, so the total covers the first disk too. The third disk has no
    // size and adds an empty part, which is why the text ends with a plus sign and a space.
    EXPECT_EQ(rowsTitled(mixed, "Storage"),
              (std::vector<std::string>{"Storage|Samsung SSD|", "Storage|1 GB|512 + 512 + "}));

    sysinfo::Store single;
    single.setInt("storage/count", 1);
    single.setLong("storage/0/size", 256060514304LL);
    // One disk gives no sum to list, so the minor text is empty. The size is about 238.5 GB and is
    // shown as 238, not in the exponent form of the two-disk total.
    EXPECT_EQ(rowsTitled(single, "Storage"), std::vector<std::string>{"Storage|238 GB|"});

    sysinfo::Store none;
    EXPECT_TRUE(rowsTitled(none, "Storage").empty());
}

TEST(InfoSummaryTest, CamerasDescribeTheirPictureAndVideo)
{
    sysinfo::Store store;
    store.setInt("camera/count", 4);
    // The type decides the title: front and back have their own, and any other type, like the side
    // camera below, becomes "UnkownCamera".
    store.setString("camera/0/type", "CAMERA_TYPE_FRONT");
    store.setInt("camera/0/vid/x", 1920);
    store.setInt("camera/0/vid/y", 1080);
    // The megapixels are not shown for this camera, because 1920 x 1080 has a name and the name is
    // preferred for video.
    store.setDouble("camera/0/vid/mp", 2.1);
    store.setString("camera/1/type", "CAMERA_TYPE_BACK");
    // Picture megapixels are shown as a whole number, 12.2 as 12MP, while video keeps one decimal,
    // as in 1.4MP.
    store.setDouble("camera/1/pic/mp", 12.2);
    store.setInt("camera/1/pic/x", 4032);
    store.setInt("camera/1/pic/y", 3024);
    store.setDouble("camera/1/vid/mp", 1.4);
    store.setInt("camera/1/vid/x", 1280);
    store.setInt("camera/1/vid/y", 1080);
    store.setString("camera/2/type", "CAMERA_TYPE_SIDE");
    // This camera has no megapixel values, so just the sizes are shown, even though such sizes can
    // have names.
    store.setInt("camera/2/pic/x", 640);
    store.setInt("camera/2/pic/y", 480);
    store.setInt("camera/2/vid/x", 320);
    store.setInt("camera/2/vid/y", 240);
    store.setString("camera/3/type", "CAMERA_TYPE_BACK");
    // Here it is the other way round: megapixels without a size leave out the brackets. The
    // missing picture keys leave out the whole picture line.
    store.setDouble("camera/3/vid/mp", 8.3);
    store.setString("camera/3/minor", "rear");
    std::vector<std::string> rows;
    for (const InfoSummaryRow& row : buildSystemInfoSummary(store))
        if (row.getTitle().find("Camera") != std::string::npos)
            rows.push_back(describe(row));
    EXPECT_EQ(rows,
              (std::vector<std::string>{"FrontCamera|video: FHD (1920 x 1080)|",
                                        // 1280 x 1080 has no name, so the megapixels stand in.
                                        "BackCamera|picture: 12MP (4032 x 3024)\nvideo: 1.4MP (1280 x 1080)|",
                                        "UnkownCamera|picture: 640 x 480\nvideo: 320 x 240|",
                                        "BackCamera|video: 8.3MP|rear"}));
}

TEST(InfoSummaryTest, CameraFlagsFromTheServerOrTheBackCameraKeys)
{
    sysinfo::Store store;
    store.setInt("camera/count", 3);
    store.setString("camera/0/type", "CAMERA_TYPE_BACK");
    // The flags come out in a fixed order, not in the order stored, and "hdr" is shown as "HDR
    // photo". A key stored as false is listed with 0, and a missing key is not listed.
    store.setBool("camera/0/has/flash", true);
    store.setBool("camera/0/has/autofocus", false);
    store.setBool("camera/0/has/hdr", true);
    store.setString("camera/1/type", "CAMERA_TYPE_FRONT");
    // A front camera gets no flags from these keys, so its expected entry is an empty string.
    store.setBool("camera/1/has/flash", true);
    store.setString("camera/2/type", "CAMERA_TYPE_BACK");
    store.setBool("camera/2/has/flash", true);
    // As soon as there are server flags they replace the "has" keys, so flash disappears for this
    // camera. They are listed by name, with night before zoom.
    store.setBool("camera/2/server/zoom", true);
    store.setBool("camera/2/server/night", false);
    std::vector<std::string> flags;
    for (const InfoSummaryRow& row : buildSystemInfoSummary(store))
        if (row.getTitle().find("Camera") != std::string::npos)
            flags.push_back(flagsOf(row));
    EXPECT_EQ(flags, (std::vector<std::string>{"autofocus=0,flash=1,HDR photo=1", "", "night=0,zoom=1"}));
}

TEST(InfoSummaryTest, BatteryLevelStatusAndCapacity)
{
    const struct
    {
        bool connected;
        bool charging;
        const char* major;
    } cases[] = {{true, false, "85%, BatteryPlugged"},
                 {true, true, "85%, BatteryCharging"},
                 {false, true, "85%, BatteryUnplugged"}};
    for (const auto& c : cases)
    {
        sysinfo::Store store;
        store.setDouble("battery/level", 0.857);
        store.setBool("battery/is/connected", c.connected);
        store.setBool("battery/is/charging", c.charging);
        store.setLong("battery/mah", 4000);
        EXPECT_EQ(describe(onlyRowTitled(store, "Battery")), std::string("Battery|") + c.major + "|4000 mAh");
    }
    sysinfo::Store absent;
    // This one text removes the row altogether, whereas a store with no battery keys still gives a
    // row.
    absent.setString("battery/major", "NotPresent");
    EXPECT_TRUE(rowsTitled(absent, "Battery").empty());
}

TEST(InfoSummaryTest, FeatureFlagsInListOrderOrFromTheServer)
{
    sysinfo::Store store;
    store.setBool("features/wifi", true);
    store.setBool("features/accelerometer", false);
    store.setBool("features/camera (face)", true);
    store.setBool("features/bluetooth", true);
    // A name that is not in the known list is ignored, so it is missing from the expected flags.
    store.setBool("features/unknown", true);
    EXPECT_EQ(flagsOf(onlyRowTitled(store, "Features")),
              "accelerometer=0,bluetooth=1,camera (face)=1,wifi=1");

    // Server features replace the whole list and are not merged with it: none of the four flags
    // above remains.
    store.setBool("features/server/nfc", true);
    store.setBool("features/server/gps", false);
    EXPECT_EQ(flagsOf(onlyRowTitled(store, "Features")), "gps=0,nfc=1");
}

TEST(InfoSummaryTest, OpenCLSectionsHoldOnlyTheirOwnDevicesKeys)
{
    sysinfo::Store store;
    store.setInt("api/cl/platform_count", 1);
    store.setString("api/cl/platforms/0/name", "PoCL");
    // Eleven devices are the fewest that include an index 10. "devices/1" is then also the
    // beginning of "devices/10", and a plain prefix match would mix the keys of device 10 into
    // device 1.
    store.setInt("api/cl/platforms/0/device_count", 11);
    for (int device = 0; device < 11; ++device)
    {
        const std::string key = "api/cl/platforms/0/devices/" + std::to_string(device);
        store.setString(key + "/name", "device " + std::to_string(device));
        store.setInt(key + "/max_compute_units", device + 1);
    }
    store.setString("api/cl/platforms/0/devices/1/extensions", "");
    const std::vector<InfoDetailSection> sections = buildOpenCLDetails(store);
    // The two size checks are ASSERTs because the lines after them index into the lists.
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].title, "PoCL");
    ASSERT_EQ(sections[0].groups.size(), 11u);
    EXPECT_EQ(sections[0].groups[1].title, "device 1");
    // Empty values stay out.
    EXPECT_EQ(sections[0].groups[1].entries,
              (InfoDetailEntries{{"max_compute_units", "2"}, {"name", "device 1"}}));
    // Groups follow the numeric index. In the byte order of the keys, device 10 would come
    // straight after device 1.
    EXPECT_EQ(sections[0].groups[10].title, "device 10");
}

TEST(InfoSummaryTest, OpenGLListInKeyByteOrderWithoutEmptyValues)
{
    sysinfo::Store store;
    // Stored in a different order than expected below: MAX comes before MIN because "A" sorts
    // before "I". The version key lies outside "features/" and is not picked up.
    store.setString("api/gl/features/GL_VERSION", "4.5 (Core Profile) Mesa");
    store.setString("api/gl/features/GL_ALIASED_LINE_WIDTH_MIN", "1");
    store.setString("api/gl/features/GL_ALIASED_LINE_WIDTH_MAX", "255");
    store.setString("api/gl/features/GL_VENDOR", "");
    store.setString("api/gl/version", "not a feature");
    EXPECT_EQ(buildOpenGLFeatureList(store), (InfoDetailEntries{{"GL_ALIASED_LINE_WIDTH_MAX", "255"},
                                                                {"GL_ALIASED_LINE_WIDTH_MIN", "1"},
                                                                {"GL_VERSION", "4.5 (Core Profile) Mesa"}}));
}

TEST(InfoSummaryTest, ResolutionNames)
{
    // Several sizes can share a name: 1088 lines count as FHD like 1080, and both 1366x768 and
    // 1280x800 are WXGA. Width and height are not swapped, so 1080x1920 has no name. An unknown
    // size gives an empty text, on which the camera rows rely for their fallback to megapixels.
    const struct
    {
        int width;
        int height;
        const char* name;
    } cases[] = {{160, 120, "QQVGA"},
                 {1920, 1080, "FHD"},
                 {1920, 1088, "FHD"},
                 {1366, 768, "WXGA"},
                 {1280, 800, "WXGA"},
                 {1024, 600, "WSVGA"},
                 {3840, 2160, "UHD (4K)"},
                 {7680, 4320, "UHD (8K)"},
                 {1280, 1080, ""},
                 {1080, 1920, ""},
                 {0, 0, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(resolutionName(c.width, c.height), c.name) << c.width << "x" << c.height;
}

TEST(InfoSummaryTest, RowFunctionsChangeTheRowOnlyForAPresentKey)
{
    sysinfo::Store store;
    store.setString("gpu/1/major", "item major");
    store.setString("memory/minor", "");
    InfoSummaryRow row;
    // Both texts start filled, so an unwanted overwrite shows up as a change.
    row.setMajor("before");
    row.setMinor("before");
    // Each of these three calls misses its key in a different way: a wrong index, a major without
    // a minor, and a minor without a major. They return false and leave the row as it was.
    EXPECT_FALSE(applyItemMajor(store, row, "gpu", 0));
    EXPECT_FALSE(applyItemMinor(store, row, "gpu", 1));
    EXPECT_FALSE(applyGroupMajor(store, row, "memory"));
    EXPECT_EQ(describe(row), "|before|before");
    EXPECT_TRUE(applyItemMajor(store, row, "gpu", 1));
    // An empty stored text counts as present: the call returns true and clears the minor text
    // instead of keeping "before".
    EXPECT_TRUE(applyGroupMinor(store, row, "memory"));
    EXPECT_EQ(describe(row), "|item major|");
}
