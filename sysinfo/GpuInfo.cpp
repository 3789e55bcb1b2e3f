/*
 * Describes the graphics adapters and the multi-GPU state. Adapters come from a WMI-style query:
 * each result object is parsed into a VideoControllerInfo, and the finished list is written as a
 * count plus indexed items. The multi-GPU part works apart from that list and asks the two vendor
 * libraries directly, SLI first and then CrossFire. Both of these set their "enabled" key to false
 * before calling the library, then run a chain of steps in which a failure skips the remaining
 * ones and ends in an error key. The display name from collectorSettings() selects the window and
 * the primary output they use.
 */
#include "sysinfo/GpuInfo.h"

#include "platform/displays/Monitors.h"
#include "platform/gpuvendors/Ags.h"
#include "platform/gpuvendors/Direct3D9.h"
#include "platform/gpuvendors/Nvapi.h"
#include "platform/wmi/Queries.h"
#include "sysinfo/CollectorSettings.h"
#include "sysinfo/Keys.h"
#include "sysinfo/Wmi.h"

#include <cstdio>

namespace sysinfo
{

namespace
{

// Ordered by the Availability code, which starts at 1, so code n is found at position n - 1. The
// 17 entries must stay in step with the range check in parseVideoController.
const char* const availabilityNames[] = {"Other",
                                         "Unknown",
                                         "Full Power",
                                         "Warning",
                                         "In Test",
                                         "Not Applicable",
                                         "Power Off",
                                         "Offline",
                                         "Off Duty",
                                         "Degraded",
                                         "Not Installed",
                                         "Install Error",
                                         "Power Save - Unknown",
                                         "Power Save - Low Power Mode",
                                         "Power Save - Standby",
                                         "Power Cycle",
                                         "Power Save - Warning"};

// The four hex digits after a marker ("VEN_", "DEV_"); 0 without the marker.
uint32_t idAfter(const std::string& pnpDeviceId, const std::string& marker)
{
    // With "PCI\VEN_10DE&DEV_1C03" and the marker "VEN_", the four characters after the marker are
    // "10DE", giving 0x10DE. The search is case-sensitive and takes the first match. If fewer than
    // four characters follow, substr returns what is left, and strtoul stops at the first
    // character that is not a hex digit, yielding 0 if there was none.
    const auto position = pnpDeviceId.find(marker);
    if (position == std::string::npos)
        return 0;
    return uint32_t(std::strtoul(pnpDeviceId.substr(position + marker.size(), 4).c_str(), nullptr, 16));
}

// Pads to at least four lower-case digits: 0x10DE becomes "0x10de" and an id of 0 becomes
// "0x0000". The largest 32-bit value needs ten characters and the terminator, which fits the
// buffer.
std::string hexId(uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", id);
    return text;
}

std::string direct3DError(int32_t result)
{
    // Failure codes have the top bit set and so are negative as int32_t. The cast brings them back
    // to the unsigned form of the case labels: -2005530516 is 0x8876086C, the invalid-call code.
    switch (uint32_t(result))
    {
    case 0x8876017C:
        return "D3DERR_OUTOFVIDEOMEMORY";
    case 0x88760868:
        return "D3DERR_DEVICELOST";
    case 0x8876086A:
        return "D3DERR_NOTAVAILABLE";
    case 0x8876086C:
        return "D3DERR_INVALIDCALL";
    }
    // A code without a name is printed in signed decimal, so 0x80004005 ends as "D3DERR_UNDEFINED
    // CODE:-2147467259".
    return "D3DERR_UNDEFINED CODE:" + std::to_string(result);
}

// Steps 2.2 to 2.5 of the SLI part: needs a window and a Direct3D device.
nvapi::Status querySliState(Store& store)
{
    // The Direct3D device is created against an existing window of the configured display, so the
    // window is looked up first; 0 means none was found and the query ends here.
    const unsigned long window = displays::firstTopLevelWindow(collectorSettings().displayName);
    if (!window)
    {
        store.setString(keys::MULTI_GPU_SLI_ERROR, "HWND_NULL");
        // Returns ok although the query failed, because the reason is already stored. Any other
        // status would make collectSli write its own text to the same error key. The
        // missing-Direct3D and failed-device paths below follow the same rule, so the returned
        // status speaks for the driver library alone.
        return nvapi::ok;
    }
    d3d9::Direct3D* direct3D = d3d9::create(d3d9::sdkVersion);
    if (!direct3D)
    {
        store.setString(keys::MULTI_GPU_SLI_ERROR, "D3D9_NULL");
        return nvapi::ok;
    }
    d3d9::Device* device = nullptr;
    const int32_t result = direct3D->createDevice(window, d3d9::PresentParameters{}, &device);
    nvapi::Status status = nvapi::ok;
    // Negative results are failures by the HRESULT convention; zero and positive values count as
    // success, and only then is there a device to query and release.
    if (result < 0)
    {
        store.setString(keys::MULTI_GPU_SLI_ERROR, direct3DError(result));
    }
    else
    {
        nvapi::SliState sli;
        status = nvapi::d3dGetCurrentSliState(device, &sli);
        if (status == nvapi::ok)
        {
            // The count and the flag come from the same number: 1 group is stored as a count of 1
            // with enabled false, 2 groups as 2 with enabled true. If the driver call fails,
            // neither is written and the false set by collectSli stands.
            store.setInt(keys::MULTI_GPU_SLI_GPU_COUNT, int32_t(sli.maxNumAfrGroups));
            store.setBool(keys::MULTI_GPU_SLI_ENABLED, sli.maxNumAfrGroups > 1);
        }
        // Releases the device whether or not the state query succeeded, and before the Direct3D
        // object that created it. A new early return in this block would have to do the same for
        // both objects.
        device->release();
    }
    direct3D->release();
    return status;
}

// Each library call is made only if the one before returned ok, and the last status falls through
// to the error handling at the end. A driver version that was read stays stored even when the SLI
// query after it fails.
void collectSli(Store& store)
{
    // Written first so that the key exists on every path; only a successful state query in
    // querySliState sets it again.
    store.setBool(keys::MULTI_GPU_SLI_ENABLED, false);
    nvapi::Status status = nvapi::initialize();
    if (status == nvapi::ok)
    {
        nvapi::DisplayDriverVersion version;
        status = nvapi::getDisplayDriverVersion(nullptr, &version);
        if (status == nvapi::ok)
        {
            // Stores the version number as plain decimal digits with no dot added, so 47212
            // becomes "47212".
            store.setString(keys::MULTI_GPU_SLI_DRIVER, std::to_string(version.driverVersion));
            status = querySliState(store);
        }
    }
    // A missing device gets a fixed name here, while other failures use the library's own message.
    // With status ok neither branch runs, which keeps the error text that querySliState may have
    // stored.
    if (status == nvapi::nvidiaDeviceNotFound)
    {
        store.setString(keys::MULTI_GPU_SLI_ERROR, "NVAPI_NVIDIA_DEVICE_NOT_FOUND");
    }
    else if (status != nvapi::ok)
    {
        // Zero-filled so that the text is a valid empty string even if the call writes nothing
        // into it.
        char text[64] = {};
        nvapi::getErrorMessage(status, text);
        store.setString(keys::MULTI_GPU_SLI_ERROR, text);
    }
}

// Maps the three codes that have names here; any other value, including one a newer library might
// add, becomes "AGS_UNDEFINED".
std::string agsError(int code)
{
    switch (code)
    {
    case ags::missingLibrary:
        return "AGS_ERROR_MISSING_DLL";
    case ags::legacyDriver:
        return "AGS_ERROR_LEGACY_DRIVER";
    case ags::failure:
        return "AGS_FAILURE";
    }
    return "AGS_UNDEFINED";
}

// Carries one result code through the steps, and a code other than success skips those that
// follow. The single successful path returns from inside the last block, so reaching the end means
// some step failed and its code is turned into the error text.
void collectCrossfire(Store& store)
{
    store.setBool(keys::MULTI_GPU_CROSSFIRE_ENABLED, false);
    int code = ags::initialize();
    // Stays 0, the first display, when primaryDisplayIndex finds no output flagged primary, since
    // that function then leaves its argument alone.
    int displayIndex = 0;
    if (code == ags::success)
        code = primaryDisplayIndex(&displayIndex);
    if (code == ags::success)
    {
        ags::DriverVersionInfo info;
        code = ags::driverVersionInfo(&info);
        // Both strings are stored whatever code the version call gave; the code decides only
        // whether the GPU count is asked for next.
        store.setString(keys::MULTI_GPU_CROSSFIRE_DRIVER, info.driverVersion);
        store.setString(keys::MULTI_GPU_CROSSFIRE_CATALYST, info.catalystVersion);
    }
    if (code == ags::success)
    {
        int count = 1;
        code = ags::crossfireGpuCount(displayIndex, &count);
        if (code == ags::success)
        {
            store.setInt(keys::MULTI_GPU_CROSSFIRE_GPU_COUNT, count);
            // One GPU is not a CrossFire set: a count of 1 stores enabled false, a count of 2
            // stores true. The return that follows keeps the error key from being written beside a
            // valid result.
            store.setBool(keys::MULTI_GPU_CROSSFIRE_ENABLED, count > 1);
            return;
        }
    }
    store.setString(keys::MULTI_GPU_CROSSFIRE_ERROR, agsError(code));
}

} // namespace

// Appends to the vector without clearing it, so the caller passes an empty one to get just this
// query's adapters. The order of the results becomes the item index in writeVideoControllers.
void queryVideoControllers(std::vector<VideoControllerInfo>& controllers)
{
    wmiForEach(wmi::queries::cimv2Namespace, wmi::queries::videoControllers,
               [&](const wmi::ResultObject& object) { controllers.push_back(parseVideoController(object)); });
}

// Builds one adapter from one result object and needs no live query. The ids start at 0 and change
// only if the PNP device id can be read, so 0 also stands for an unreadable or unmarked id.
VideoControllerInfo parseVideoController(const wmi::ResultObject& object)
{
    VideoControllerInfo controller;
    readWmiString(object, "Description", controller.description);
    readWmiString(object, "DriverVersion", controller.driverVersion);
    std::string pnpDeviceId;
    if (readWmiString(object, "PNPDeviceID", pnpDeviceId))
    {
        controller.vendorId = idAfter(pnpDeviceId, "VEN_");
        controller.deviceId = idAfter(pnpDeviceId, "DEV_");
    }
    int32_t availability = 0;
    // The read is tested first, then the range, so the table is never indexed with an unread or
    // foreign value. Code 3 selects position 2, "Full Power"; 0 or 18 leaves the text empty.
    if (readWmiInt32(object, "Availability", availability) && availability >= 1 && availability <= 17)
        controller.availability = availabilityNames[availability - 1];
    return controller;
}

// Stores the count even for an empty list, then one group of items per adapter, indexed from 0 in
// list order. The description goes under both the name and the major key, and the driver version
// under minor.
void writeVideoControllers(const std::vector<VideoControllerInfo>& controllers, Store& store)
{
    store.setInt(keys::GPU_COUNT, int32_t(controllers.size()));
    for (size_t i = 0; i < controllers.size(); ++i)
    {
        const int32_t index = int32_t(i);
        store.setString(makeKey(keys::GPU, index, keys::GPU_ITEM_NAME), controllers[i].description);
        store.setString(makeKey(keys::GPU, index, keys::GPU_ITEM_MAJOR), controllers[i].description);
        store.setString(makeKey(keys::GPU, index, keys::GPU_ITEM_MINOR), controllers[i].driverVersion);
        // Ids are stored as hex text, not as numbers, so an adapter without a readable id shows up
        // as "0x0000".
        store.setString(makeKey(keys::GPU, index, keys::GPU_ITEM_VENDOR), hexId(controllers[i].vendorId));
        store.setString(makeKey(keys::GPU, index, keys::GPU_ITEM_IDS), hexId(controllers[i].deviceId));
    }
}

// Both parts run on every machine, whatever adapters the query found, and they write to separate
// key groups. One vendor's failure therefore neither hides nor overwrites the other's result.
void collectMultiGpu(Store& store)
{
    collectSli(store);
    collectCrossfire(store);
}

int primaryDisplayIndex(int* index)
{
    if (!index)
        return 0;
    // Tests whether a position was found, not its value, so a primary display at position 0 is
    // stored like any other. With none found the caller's value is kept, and callers should
    // initialise it.
    if (const auto primary = displays::primaryOutputIndex(collectorSettings().displayName))
        *index = *primary;
    return 1;
}

} // namespace sysinfo
