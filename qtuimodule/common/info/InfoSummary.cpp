/*
 * Turns the flat key/value store of machine facts into the rows and listings an information page
 * shows. Each add... helper appends rows of one category to a shared vector, and
 * buildSystemInfoSummary() calls them in display order. Apart from the OpenCL rows, a text stored
 * under a "major" or "minor" key wins, and one composed from individual facts is the fallback. The
 * apply... functions all go through applyText() and report whether the stored text existed, which
 * is what triggers the fallback. The OpenCL and OpenGL listings instead walk key prefixes and copy
 * what they find.
 */
#include "qtuimodule/common/info/InfoSummary.h"

#include "sysinfo/Keys.h"
#include "sysinfo/OpenCLInfo.h"
#include "sysinfo/Store.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <locale>
#include <sstream>

using sysinfo::makeKey;
using sysinfo::Store;
namespace keys = sysinfo::keys;

namespace
{

constexpr int64_t kBytesPerMebibyte = 1048576;
const std::string kInchSign = "\"";

// Default notation with the given number of significant digits, whatever the user's locale.
std::string significant(double value, int digits)
{
    std::ostringstream out;
    // The classic locale keeps a point as the decimal sign and adds no digit grouping, even if the
    // program has set another global locale.
    out.imbue(std::locale::classic());
    // Without std::fixed the precision counts significant digits and trailing zeros are dropped:
    // 23.456 with 3 digits gives "23.5", and 8.0 gives "8".
    out << std::setprecision(digits) << value;
    return out.str();
}

std::string lastSegment(const std::string& key)
{
    // Without a slash rfind() returns npos, and npos + 1 wraps to 0, so the whole key comes back.
    // A key ending in a slash gives "".
    return key.substr(key.rfind('/') + 1);
}

// Gibibytes with three significant digits, or whole mebibytes below one gibibyte.
std::string sizeText(int64_t bytes)
{
    // The integer division drops any part of a mebibyte before the unit is chosen. 1610612736
    // bytes become 1536 mebibytes, then 1.5, shown as "1.5 GB"; 536870912 bytes become "512 MB".
    const int64_t mebibytes = bytes / kBytesPerMebibyte;
    const double gibibytes = double(mebibytes) / 1024.0;
    // 1023 mebibytes are just under 1.0 here and so read "1023 MB" rather than "0.999 GB".
    if (gibibytes >= 1.0)
        return significant(gibibytes, 3) + " GB";
    return std::to_string(mebibytes) + " MB";
}

// One flag per key below the prefix, named by its last segment; false when there is none.
bool addServerFlags(const Store& store, InfoSummaryRow& row, const std::string& prefix)
{
    bool any = false;
    // The added slash ends the prefix at a whole segment, so a sibling whose name merely starts
    // with the same letters is not picked up.
    for (auto range = store.keysWithPrefix(prefix + "/"); !range.atEnd(); range.next())
    {
        row.addFeature(lastSegment(range.key()), store.getBool(range.key()));
        // Set by the key's presence, not its value: flags that are all false still count as found
        // and keep the caller from using its own list.
        any = true;
    }
    return any;
}

// The caller builds the fallback before this is called, even when the stored text then wins, so
// composing it must do no more than read the store.
void setMajorOr(const Store& store, InfoSummaryRow& row, const std::string& group,
                const std::string& fallback)
{
    if (!applyGroupMajor(store, row, group))
        row.setMajor(fallback);
}

// Same precedence as setMajorOr(), for the second line of the row. Most callers pass "" so that a
// missing text leaves that line empty.
void setMinorOr(const Store& store, InfoSummaryRow& row, const std::string& group,
                const std::string& fallback)
{
    if (!applyGroupMinor(store, row, group))
        row.setMinor(fallback);
}

// The per-item counterpart of setMajorOr() and setMinorOr(): it looks under group and index, and
// the second line has no composed fallback, only "".
void setItemTexts(const Store& store, InfoSummaryRow& row, const std::string& group, int index,
                  const std::string& majorFallback)
{
    if (!applyItemMajor(store, row, group, index))
        row.setMajor(majorFallback);
    if (!applyItemMinor(store, row, group, index))
        row.setMinor("");
}

InfoSummaryRow newRow(const std::string& title)
{
    InfoSummaryRow row;
    row.setTitle(title);
    return row;
}

void addDevice(const Store& store, std::vector<InfoSummaryRow>& rows)
{
    InfoSummaryRow row = newRow("Device");
    // The fallback depends on whether the device was identified: with "device/id" present its name
    // is used, otherwise the model string from the operating system's build details.
    setMajorOr(store, row, keys::DEVICE,
               store.has("device/id") ? store.getString(keys::DEVICE_NAME)
                                      : store.getString("os/build_details/XZBPD_OS_BUILD_MODEL"));
    setMinorOr(store, row, keys::DEVICE, "");
    rows.push_back(row);
}

void addOperatingSystem(const Store& store, std::vector<InfoSummaryRow>& rows)
{
    InfoSummaryRow row = newRow("OS");
    setMajorOr(store, row, keys::OS, store.getString(keys::OS_NAME) + " " + store.getString(keys::OS_BUILD));
    setMinorOr(store, row, keys::OS, "");
    rows.push_back(row);
}

// Joins whichever parts are known. 1920 by 1080 with a diagonal of 23.5 gives 1920x1080, 23.5"
// while a diagonal alone gives 23.5" without the comma, and neither gives "".
std::string displayItemText(const Store& store, int i)
{
    const std::string resX = makeKey(keys::DISPLAY, i, keys::DISPLAY_ITEM_RES_X);
    const std::string resY = makeKey(keys::DISPLAY, i, keys::DISPLAY_ITEM_RES_Y);
    const std::string diagonal = makeKey(keys::DISPLAY, i, keys::DISPLAY_ITEM_DIAGONAL);
    std::string text;
    // Both dimensions are required, since one alone would make no usable resolution.
    const bool hasResolution = store.has(resX) && store.has(resY);
    if (hasResolution)
        text = std::to_string(store.getLong(resX)) + "x" + std::to_string(store.getLong(resY));
    if (store.has(diagonal))
        text += (hasResolution ? ", " : "") + significant(store.getDouble(diagonal), 6) + kInchSign;
    return text;
}

std::string displayItemDensity(const Store& store, int i)
{
    const std::string dpiX = makeKey(keys::DISPLAY, i, keys::DISPLAY_ITEM_DPI_X);
    const std::string dpiY = makeKey(keys::DISPLAY, i, keys::DISPLAY_ITEM_DPI_Y);
    if (!store.has(dpiX) || !store.has(dpiY))
        return "";
    // One figure stands for both axes, and the larger is taken: 401 and 403 give "403 ppi".
    return std::to_string(std::max(store.getInt(dpiX), store.getInt(dpiY))) + " ppi";
}

// The whole screen's size; the diagonal needs both densities, so a row without them (or with a
// zero one) shows the resolution alone.
std::string displayGroupText(const Store& store)
{
    if (!store.has(keys::DISPLAY_RES_X) || !store.has(keys::DISPLAY_RES_Y))
        return "";
    const int w = store.getInt(keys::DISPLAY_RES_X);
    const int h = store.getInt(keys::DISPLAY_RES_Y);
    // Larger dimension first, so a portrait screen of 1080 by 1920 reads "1920 x 1080" just like a
    // landscape one.
    std::string text = std::to_string(std::max(w, h)) + " x " + std::to_string(std::min(w, h));
    const double dx = store.getDouble(keys::DISPLAY_DPI_X);
    const double dy = store.getDouble(keys::DISPLAY_DPI_Y);
    // Both densities are divisors below, so this test must come before the division.
    if (dx == 0.0 || dy == 0.0)
        return text;
    // Pixels over dots per inch give inches, each axis with its own density; w and h therefore
    // stay unsorted here. 1920 by 1080 at 96 on both axes is 20 by 11.25 inches, a diagonal of
    // about 22.9, shown with two digits as 23".
    const float height = float(h) / float(dy);
    const float width = float(w) / float(dx);
    const float diagonal = std::sqrt(height * height + width * width);
    return text + ", " + significant(diagonal, 2) + kInchSign;
}

void addDisplays(const Store& store, std::vector<InfoSummaryRow>& rows)
{
    // The count selects the layout: negative adds no row, zero adds one row described by the keys
    // of the whole group, and a positive count adds one row per display.
    const int count = store.getInt(keys::DISPLAY_COUNT);
    if (count < 0)
        return;
    if (count == 0)
    {
        InfoSummaryRow row = newRow("Display");
        setMajorOr(store, row, keys::DISPLAY, displayGroupText(store));
        setMinorOr(store, row, keys::DISPLAY, "");
        rows.push_back(row);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        InfoSummaryRow row = newRow("Display");
        // The two texts fall back independently, so a display may show a stored first line above a
        // composed density.
        if (!applyItemMajor(store, row, keys::DISPLAY, i))
            row.setMajor(displayItemText(store, i));
        if (!applyItemMinor(store, row, keys::DISPLAY, i))
            row.setMinor(displayItemDensity(store, i));
        rows.push_back(row);
    }
}

std::string coreText(const Store& store)
{
    const int cores = store.getInt(keys::CPU_ITEM_CORES);
    const int frequency = store.getInt(keys::CPU_ITEM_FREQUENCY);
    // The word table starts at one, hence cores - 1, and is used for 1 to 20 only; the range test
    // keeps the index inside it. 24 cores are written in digits: "24 core CPU".
    std::string text = cores >= 1 && cores <= 20 ? sysinfo::countWords[cores - 1] : std::to_string(cores);
    text += " core";
    // The CPU word and the frequency follow only a positive core count, and the frequency must
    // itself be positive. 24 cores at 2400 give "24 core CPU @2400MHz".
    if (cores > 0)
    {
        text += " CPU";
        if (frequency > 0)
            text += " @" + std::to_string(frequency) + "MHz";
    }
    return text;
}

void addProcessors(const Store& store, std::vector<InfoSummaryRow>& rows)
{
    const int count = store.getInt(keys::CPU_COUNT);
    // Without a list of processors a single row describes them all through the group's keys,
    // falling back to the core count and frequency.
    if (count <= 0)
    {
        InfoSummaryRow row = newRow("CPU");
        setMajorOr(store, row, keys::CPU, coreText(store));
        setMinorOr(store, row, keys::CPU, "");
        rows.push_back(row);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        InfoSummaryRow row = newRow("CPU");
        setItemTexts(store, row, keys::CPU, i, store.getString(makeKey(keys::CPU, i, keys::CPU_ITEM_NAME)));
        rows.push_back(row);
    }
}

void addAdapters(const Store& store, std::vector<InfoSummaryRow>& rows)
{
    const int count = store.getInt(keys::GPU_COUNT);
    // Unlike displays and processors there is no group row to fall back on: a count of zero or
    // less adds nothing.
    for (int i = 0; i < count; ++i)
    {
        InfoSummaryRow row = newRow("GPU");
        setItemTexts(store, row, keys::GPU, i, store.getString(makeKey(keys::GPU, i, keys::GPU_ITEM_NAME)));
        rows.push_back(row);
    }
}

void addOpenCLDevices(const Store& store, std::vector<InfoSummaryRow>& rows)
{
    // The summary shows OpenCL only when the availability text is exactly "YES".
    // buildOpenCLDetails() does not look at this key and goes by the platform count alone.
    if (store.getString(keys::API_CL + "/" + keys::API_CL_AVAILABLE) != "YES")
        return;
    const int platforms = store.getInt(keys::API_CL + "/" + keys::API_CL_PLATFORM_COUNT);
    for (int i = 0; i < platforms; ++i)
    {
        // Devices are counted per platform, so the number is read anew for each one. A platform
        // without devices adds no row here.
        const int devices = store.getInt(sysinfo::openclPlatformKey(i, keys::API_CL_DEVICE_COUNT));
        for (int j = 0; j < devices; ++j)
        {
            InfoSummaryRow row = newRow("CL API");
            // These rows take the device and platform names directly; no stored "major" or "minor"
            // text can replace them.
            row.setMajor(store.getString(sysinfo::openclDeviceKey(i, j, keys::API_CL_DEVICES_ITEM_NAME)));
            row.setMinor(store.getString(sysinfo::openclPlatformKey(i, keys::API_CL_PLATFORMS_ITEM_NAME)));
            rows.push_back(row);
        }
    }
}

void addGraphicsApi(const Store& store, std::vector<InfoSummaryRow>& rows)
{
    InfoSummaryRow row = newRow("3D API");
    setMajorOr(store, row, keys::API_3D, store.getString(keys::API_GL_FEATURES_GL_VERSION));
    setMinorOr(store, row, keys::API_3D, "");
    rows.push_back(row);
}

void addMemory(const Store& store, std::vector<InfoSummaryRow>& rows)
{
    InfoSummaryRow row = newRow("Memory");
    // An unknown memory size leaves the first line empty instead of showing a zero, and the row is
    // still added.
    setMajorOr(store, row, keys::MEMORY,
               store.has(keys::MEMORY_SIZE) ? sizeText(store.getLong(keys::MEMORY_SIZE)) : "");
    setMinorOr(store, row, keys::MEMORY, "");
    rows.push_back(row);
}

void addStorage(const Store& store, std::vector<InfoSummaryRow>& rows)
{
    const int count = store.getInt(keys::STORAGE_COUNT);
    if (count <= 0)
        return;
    // The total and the size list serve only the row for the whole group below. For disks of 128
    // and 64 gibibytes the total becomes "192 GB" and the list "131072 + 65536", in mebibytes.
    int64_t total = 0;
    std::string sizeList;
    // With one disk the list would only repeat the total, so it stays empty.
    if (count == 1)
    {
        const std::string size = makeKey(keys::STORAGE, 0, keys::STORAGE_ITEM_SIZE);
        total = store.has(size) ? store.getLong(size) : 0;
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            const std::string size = makeKey(keys::STORAGE, i, keys::STORAGE_ITEM_SIZE);
            // A disk of unknown size adds neither to the total nor to the list.
            if (!store.has(size))
                continue;
            total += store.getLong(size);
            sizeList += std::to_string(store.getLong(size) / kBytesPerMebibyte);
            if (i != count - 1)
                sizeList += " + ";
        }
    }
    for (int i = 0; i < count; ++i)
    {
        InfoSummaryRow row = newRow("Storage");
        if (!applyItemMajor(store, row, keys::STORAGE, i))
        {
            // One disk without its own text: a single row for all of them instead.
            InfoSummaryRow whole = newRow("Storage");
            setMajorOr(store, whole, keys::STORAGE, sizeText(total));
            setMinorOr(store, whole, keys::STORAGE, sizeList);
            rows.push_back(whole);
            return;
        }
        if (!applyItemMinor(store, row, keys::STORAGE, i))
            row.setMinor("");
        rows.push_back(row);
    }
}

std::string cameraTitle(const std::string& type)
{
    if (type == "CAMERA_TYPE_FRONT")
        return "FrontCamera";
    if (type == "CAMERA_TYPE_BACK")
        return "BackCamera";
    return "UnkownCamera";
}

std::string cameraText(const Store& store, int i)
{
    // Binds the camera group and index, so that the lines below name just the item.
    auto key = [i](const std::string& suffix) { return makeKey(keys::CAMERA, i, suffix); };
    const bool hasPictureSize =
        store.has(key(keys::CAMERA_ITEM_PIC_X)) && store.has(key(keys::CAMERA_ITEM_PIC_Y));
    const bool hasVideoSize =
        store.has(key(keys::CAMERA_ITEM_VID_X)) && store.has(key(keys::CAMERA_ITEM_VID_Y));
    const int picX = store.getInt(key(keys::CAMERA_ITEM_PIC_X));
    const int picY = store.getInt(key(keys::CAMERA_ITEM_PIC_Y));
    const int vidX = store.getInt(key(keys::CAMERA_ITEM_VID_X));
    const int vidY = store.getInt(key(keys::CAMERA_ITEM_VID_Y));
    const std::string pictureSize = std::to_string(picX) + " x " + std::to_string(picY);
    const std::string videoSize = std::to_string(vidX) + " x " + std::to_string(vidY);
    // resolutionName() expects the larger dimension first; sorting here lets a portrait 1080 by
    // 1920 still find "FHD".
    const std::string videoName = resolutionName(std::max(vidX, vidY), std::min(vidX, vidY));

    std::string text;
    // Megapixels lead when known, with the size in brackets: 12.2 and 4032 by 3024 give "picture:
    // 12MP (4032 x 3024)". Without them the size stands alone, and with neither the picture part
    // stays empty.
    if (store.has(key(keys::CAMERA_ITEM_PIC_MP)))
    {
        text = "picture: " + significant(store.getDouble(key(keys::CAMERA_ITEM_PIC_MP)), 2) + "MP";
        if (hasPictureSize)
            text += " (" + pictureSize + ")";
    }
    else if (hasPictureSize)
        text = "picture: " + pictureSize;

    std::string video;
    if (store.has(key(keys::CAMERA_ITEM_VID_MP)))
    {
        const std::string megapixels = significant(store.getDouble(key(keys::CAMERA_ITEM_VID_MP)), 2) + "MP";
        // A known resolution name takes the place of the megapixels: 1920 by 1080 gives "video:
        // FHD (1920 x 1080)". The name is used only when the video megapixels key exists;
        // otherwise the plain size is shown.
        video = "video: " + (videoName.empty() ? megapixels : videoName);
        if (hasVideoSize)
            video += " (" + videoSize + ")";
    }
    else if (hasVideoSize)
        video = "video: " + videoSize;
    // The line break is added only between two parts, so a camera with video data alone does not
    // start with a blank line.
    if (!video.empty())
        text += (text.empty() ? "" : "\n") + video;
    return text;
}

void addCameraFlags(const Store& store, InfoSummaryRow& row, int i)
{
    // Flags stored below the camera's server key replace the built-in list entirely; the two are
    // never mixed.
    if (addServerFlags(store, row, makeKey(keys::CAMERA, i, keys::CAMERA_ITEM_SERVER)))
        return;
    // The built-in list applies to back cameras only, so other types without server flags show
    // none.
    if (store.getString(makeKey(keys::CAMERA, i, keys::CAMERA_ITEM_TYPE)) != "CAMERA_TYPE_BACK")
        return;
    // The first member is a reference to a key constant, which avoids copying it. A new entry must
    // name a string that outlives the table; a literal would create a temporary and leave the
    // reference dangling.
    const std::pair<const std::string&, const char*> flags[] = {
        {keys::CAMERA_ITEM_HAS_AUTOFOCUS, "autofocus"},
        {keys::CAMERA_ITEM_HAS_FACE_DETECTION, "face detection"},
        {keys::CAMERA_ITEM_HAS_FLASH, "flash"},
        {keys::CAMERA_ITEM_HAS_GEO_TAGGING, "geo-tagging"},
        {keys::CAMERA_ITEM_HAS_HDR, "HDR photo"},
        {keys::CAMERA_ITEM_HAS_TOUCH_FOCUS, "touch focus"}};
    for (const auto& flag : flags)
    {
        const std::string key = makeKey(keys::CAMERA, i, flag.first);
        // A missing key leaves the feature out, while a key holding false lists it as not present.
        if (store.has(key))
            row.addFeature(flag.second, store.getBool(key));
    }
}

void addCameras(const Store& store, std::vector<InfoSummaryRow>& rows)
{
    const int count = store.getInt(keys::CAMERA_COUNT);
    for (int i = 0; i < count; ++i)
    {
        InfoSummaryRow row =
            newRow(cameraTitle(store.getString(makeKey(keys::CAMERA, i, keys::CAMERA_ITEM_TYPE))));
        setItemTexts(store, row, keys::CAMERA, i, cameraText(store, i));
        addCameraFlags(store, row, i);
        rows.push_back(row);
    }
}

std::string batteryText(const Store& store)
{
    std::string text;
    if (store.has(keys::BATTERY_LEVEL))
        text = std::to_string(int(store.getDouble(keys::BATTERY_LEVEL) * 100.0)) + "%, ";
    // Connection is tested first, so the charging flag matters only while the battery is
    // connected.
    if (!store.getBool(keys::BATTERY_IS_CONNECTED))
        return text + "BatteryUnplugged";
    return text + (store.getBool(keys::BATTERY_IS_CHARGING) ? "BatteryCharging" : "BatteryPlugged");
}

void addBattery(const Store& store, std::vector<InfoSummaryRow>& rows)
{
    // This marker in the store suppresses the whole row, so it must be tested before any text is
    // applied.
    if (store.getString(keys::BATTERY_MAJOR) == "NotPresent")
        return;
    InfoSummaryRow row = newRow("Battery");
    setMajorOr(store, row, keys::BATTERY, batteryText(store));
    setMinorOr(store, row, keys::BATTERY,
               store.has(keys::BATTERY_MAH)
                   ? significant(double(store.getLong(keys::BATTERY_MAH)), 6) + " mAh"
                   : "");
    rows.push_back(row);
}

void addFeatures(const Store& store, std::vector<InfoSummaryRow>& rows)
{
    InfoSummaryRow row = newRow("Features");
    setMajorOr(store, row, keys::FEATURES, "");
    setMinorOr(store, row, keys::FEATURES, "");
    // Stored server flags again take precedence over the built-in list. The row is added either
    // way, even if it ends up with no flags.
    if (!addServerFlags(store, row, keys::FEATURES_SERVER))
    {
        // Pointers to the key constants spare a copy of each string. The label shown is the last
        // segment of the key, so renaming a key also changes its label.
        const std::string* const flags[] = {
            &keys::FEATURES_ACCELEROMETER, &keys::FEATURES_ALTIMETER,   &keys::FEATURES_BAROMETER,
            &keys::FEATURES_BLUETOOTH,     &keys::FEATURES_CAMERA_FACE, &keys::FEATURES_CAMERA_REAR,
            &keys::FEATURES_COMPASS,       &keys::FEATURES_GPS,         &keys::FEATURES_GYROSCOPE,
            &keys::FEATURES_LIGHTSENSOR,   &keys::FEATURES_NFC,         &keys::FEATURES_PEDOMETER,
            &keys::FEATURES_PROXIMITY,     &keys::FEATURES_SIMCARDS,    &keys::FEATURES_THERMOMETER,
            &keys::FEATURES_WIFI};
        for (const std::string* key : flags)
            if (store.has(*key))
                row.addFeature(lastSegment(*key), store.getBool(*key));
    }
    rows.push_back(row);
}

// One named size, with the larger dimension as width. resolutionName() compares both numbers as
// they stand, so an entry the other way round would not be found by a caller that sorts them.
struct NamedResolution
{
    int width;
    int height;
    const char* name;
};

// Several sizes share a name, as 1360 by 768 and 1280 by 800 are both "WXGA", so a name cannot be
// turned back into a size. Order matters only for a repeated size, where the first entry would
// win.
const NamedResolution kResolutions[] = {
    {160, 120, "QQVGA"},     {240, 160, "HQVGA"},      {320, 240, "QVGA"},    {400, 240, "WQVGA"},
    {480, 320, "HVGA"},      {640, 480, "VGA"},        {640, 360, "nHD"},     {800, 480, "WVGA"},
    {800, 600, "SVGA"},      {854, 480, "FWVGA"},      {960, 640, "DVGA"},    {960, 540, "qHD"},
    {1024, 576, "WSVGA"},    {1024, 600, "WSVGA"},     {1024, 768, "XGA"},    {1360, 768, "WXGA"},
    {1366, 768, "WXGA"},     {1280, 800, "WXGA"},      {1280, 1024, "SXGA"},  {1280, 720, "HD"},
    {1152, 864, "XGA+"},     {1440, 900, "WXGA+"},     {1400, 1050, "SXGA+"}, {1680, 1050, "WSXGA+"},
    {1600, 1200, "UXGA"},    {1920, 1080, "FHD"},      {1920, 1088, "FHD"},   {1920, 1200, "WUXGA"},
    {2048, 1152, "QWXGA"},   {2048, 1536, "QXGA"},     {2560, 1600, "WQXGA"}, {2560, 2048, "QSXGA"},
    {2560, 1440, "QHD"},     {3200, 2048, "WQSXGA"},   {3200, 2400, "QUXGA"}, {3200, 1800, "WQXGA+"},
    {3840, 2400, "WQUXGA"},  {3840, 2160, "UHD (4K)"}, {4096, 3072, "HXGA"},  {5120, 3200, "WHXGA"},
    {5120, 4096, "HSXGA"},   {6400, 4096, "WHSXGA"},   {6400, 4800, "HUXGA"}, {7680, 4800, "WHUXGA"},
    {7680, 4320, "UHD (8K)"}};

// The setter is passed as a member pointer, so the four apply... functions share one rule:
// presence decides. A key that holds an empty text still counts, clears that line and stops the
// fallback.
bool applyText(const Store& store, const std::string& key, InfoSummaryRow& row,
               void (InfoSummaryRow::*set)(std::string))
{
    if (!store.has(key))
        return false;
    (row.*set)(store.getString(key));
    return true;
}

// The device's keys only: "devices/1/" must not take in "devices/10/".
InfoDetailGroup deviceGroup(const Store& store, int platform, int device)
{
    InfoDetailGroup group;
    group.title = store.getString(sysinfo::openclDeviceKey(platform, device, keys::API_CL_DEVICES_ITEM_NAME));
    // The empty item name yields the device's path for use as a prefix, under which all its keys
    // are then read.
    const std::string prefix = sysinfo::openclDeviceKey(platform, device, "");
    for (auto range = store.keysWithPrefix(prefix); !range.atEnd(); range.next())
    {
        // Keys with an empty value are left out of the listing instead of showing a label with
        // nothing beside it.
        const std::string value = store.getString(range.key());
        if (!value.empty())
            group.entries.emplace_back(lastSegment(range.key()), value);
    }
    return group;
}

} // namespace

bool applyItemMajor(const Store& store, InfoSummaryRow& row, const std::string& group, int index)
{
    return applyText(store, makeKey(group, index, "major"), row, &InfoSummaryRow::setMajor);
}

bool applyItemMinor(const Store& store, InfoSummaryRow& row, const std::string& group, int index)
{
    return applyText(store, makeKey(group, index, "minor"), row, &InfoSummaryRow::setMinor);
}

bool applyGroupMajor(const Store& store, InfoSummaryRow& row, const std::string& group)
{
    return applyText(store, group + "/major", row, &InfoSummaryRow::setMajor);
}

bool applyGroupMinor(const Store& store, InfoSummaryRow& row, const std::string& group)
{
    return applyText(store, group + "/minor", row, &InfoSummaryRow::setMinor);
}

std::vector<InfoSummaryRow> buildSystemInfoSummary(const Store& store)
{
    std::vector<InfoSummaryRow> rows;
    // The order of these calls is the order of the rows, since each helper only appends to the
    // vector.
    addDevice(store, rows);
    addOperatingSystem(store, rows);
    addDisplays(store, rows);
    addProcessors(store, rows);
    addAdapters(store, rows);
    addOpenCLDevices(store, rows);
    addGraphicsApi(store, rows);
    addMemory(store, rows);
    addStorage(store, rows);
    addCameras(store, rows);
    addBattery(store, rows);
    addFeatures(store, rows);
    return rows;
}

std::vector<InfoDetailSection> buildOpenCLDetails(const Store& store)
{
    std::vector<InfoDetailSection> sections;
    const int platforms = store.getInt(keys::API_CL + "/" + keys::API_CL_PLATFORM_COUNT);
    for (int i = 0; i < platforms; ++i)
    {
        InfoDetailSection section;
        section.title = store.getString(sysinfo::openclPlatformKey(i, keys::API_CL_PLATFORMS_ITEM_NAME));
        const int devices = store.getInt(sysinfo::openclPlatformKey(i, keys::API_CL_DEVICE_COUNT));
        for (int j = 0; j < devices; ++j)
            section.groups.push_back(deviceGroup(store, i, j));
        // Added even when the platform has no devices, so its title still appears over an empty
        // list.
        sections.push_back(section);
    }
    return sections;
}

InfoDetailEntries buildOpenGLFeatureList(const Store& store)
{
    InfoDetailEntries entries;
    // SYSINFO_GL_FEATURES must be a macro for a string literal: the compiler joins it with the "/"
    // beside it.
    for (auto range = store.keysWithPrefix(SYSINFO_GL_FEATURES "/"); !range.atEnd(); range.next())
    {
        const std::string value = store.getString(range.key());
        if (!value.empty())
            entries.emplace_back(lastSegment(range.key()), value);
    }
    return entries;
}

std::string resolutionName(int width, int height)
{
    // Only exact sizes match; nothing is rounded to the nearest entry. 1920 by 1080 gives "FHD",
    // but 1080 by 1920 gives "".
    for (const NamedResolution& entry : kResolutions)
        if (entry.width == width && entry.height == height)
            return entry.name;
    // cameraText() tests for this empty result and shows megapixels instead.
    return "";
}
