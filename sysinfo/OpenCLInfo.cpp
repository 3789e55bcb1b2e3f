/*
 * Describes the OpenCL runtime, its platforms and their devices as typed keys in a Store.
 * collectOpenCL binds the entry points and, when that works, passes them to writeOpenCLKeys, which
 * enumerates platforms and devices and calls writePlatformStrings and writeDevice for them. Many
 * device properties come from tables that pair a key suffix with a query, one table for each
 * combination of read width and stored type; the rest are turned from numbers into constant names.
 * Failed value queries read as 0 or "" instead of stopping the collection. The entry points must
 * be bound before anything but the key builders runs.
 */
#include "sysinfo/OpenCLInfo.h"

#include "cvx/cl/Base.h"
#include "sysinfo/Keys.h"

#include <CL/cl_ext.h>
#include <vector>

namespace sysinfo
{

namespace
{

// One flag of an OpenCL bit field and the text it is reported as. The order of a table of these is
// the order of the names in the output.
struct NamedBit
{
    // A mask, not a bit position: 4 stands for the third bit.
    cl_bitfield bit;
    const char* name;
};

const std::vector<NamedBit> executionCapabilities = {{1, "CL_EXEC_KERNEL"}, {2, "CL_EXEC_NATIVE_KERNEL"}};
const std::vector<NamedBit> queueProperties = {{1, "CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE"},
                                               {2, "CL_QUEUE_PROFILING_ENABLE"}};
// Has no entry for 64, so that bit adds no name here, while fpConfig reports it as
// CL_FP_SOFT_FLOAT.
const std::vector<NamedBit> doubleFpConfig = {{1, "CL_FP_DENORM"},           {2, "CL_FP_INF_NAN"},
                                              {4, "CL_FP_ROUND_TO_NEAREST"}, {8, "CL_FP_ROUND_TO_ZERO"},
                                              {16, "CL_FP_ROUND_TO_INF"},    {32, "CL_FP_FMA"}};
// Serves both the single and the half precision configuration in writeDevice.
const std::vector<NamedBit> fpConfig = {{1, "CL_FP_DENORM"},           {2, "CL_FP_INF_NAN"},
                                        {4, "CL_FP_ROUND_TO_NEAREST"}, {8, "CL_FP_ROUND_TO_ZERO"},
                                        {16, "CL_FP_ROUND_TO_INF"},    {32, "CL_FP_FMA"},
                                        {64, "CL_FP_SOFT_FLOAT"}};
// The default bit comes last, after the kind of device.
const std::vector<NamedBit> deviceType = {{CL_DEVICE_TYPE_CPU, "CL_DEVICE_TYPE_CPU"},
                                          {CL_DEVICE_TYPE_GPU, "CL_DEVICE_TYPE_GPU"},
                                          {CL_DEVICE_TYPE_ACCELERATOR, "CL_DEVICE_TYPE_ACCELERATOR"},
                                          {CL_DEVICE_TYPE_DEFAULT, "CL_DEVICE_TYPE_DEFAULT"}};

// Joins the names of the set bits with single spaces, in table order. With executionCapabilities,
// 3 gives "CL_EXEC_KERNEL CL_EXEC_NATIVE_KERNEL" and 2 gives only the second name. Bits without a
// table entry are dropped, and 0 gives "", which is also the result after a failed query.
std::string flagList(cl_bitfield bits, const std::vector<NamedBit>& names)
{
    std::string list;
    for (const NamedBit& named : names)
    {
        if (bits & named.bit)
            list += std::string(named.name) + " ";
    }
    // Each name brought a trailing space, so one goes again. The check matters because pop_back on
    // an empty string is undefined.
    if (!list.empty())
        list.pop_back();
    return list;
}

// One row of the device tables below. The table a row stands in decides how many bytes are read
// and which setter stores the value, so a new row must go where the width of its parameter fits.
struct Query
{
    // Refers to the key constant instead of copying it; the constant must outlive the table.
    const std::string& suffix;
    cl_device_info parameter;
};

// Read as 4 bytes and stored as bool.
const Query boolQueries[] = {
    {keys::API_CL_DEVICES_ITEM_COMPILER_AVAILABLE, CL_DEVICE_COMPILER_AVAILABLE},
    {keys::API_CL_DEVICES_ITEM_ENDIAN_LITTLE, CL_DEVICE_ENDIAN_LITTLE},
    {keys::API_CL_DEVICES_ITEM_ERROR_CORRECTION_SUPPORT, CL_DEVICE_ERROR_CORRECTION_SUPPORT},
    {keys::API_CL_DEVICES_ITEM_HOST_UNIFIED_MEMORY, CL_DEVICE_HOST_UNIFIED_MEMORY},
    {keys::API_CL_DEVICES_ITEM_IMAGE_SUPPORT, CL_DEVICE_IMAGE_SUPPORT},
};

// Read as 8 bytes and stored as int: sizes the standard gives as size_t, kept to their low 32 bits.
const Query sizeQueries[] = {
    {keys::API_CL_DEVICES_ITEM_IMAGE2D_MAX_HEIGHT, CL_DEVICE_IMAGE2D_MAX_HEIGHT},
    {keys::API_CL_DEVICES_ITEM_IMAGE2D_MAX_WIDTH, CL_DEVICE_IMAGE2D_MAX_WIDTH},
    {keys::API_CL_DEVICES_ITEM_IMAGE3D_MAX_DEPTH, CL_DEVICE_IMAGE3D_MAX_DEPTH},
    {keys::API_CL_DEVICES_ITEM_IMAGE3D_MAX_HEIGHT, CL_DEVICE_IMAGE3D_MAX_HEIGHT},
    {keys::API_CL_DEVICES_ITEM_IMAGE3D_MAX_WIDTH, CL_DEVICE_IMAGE3D_MAX_WIDTH},
    {keys::API_CL_DEVICES_ITEM_MAX_PARAMETER_SIZE, CL_DEVICE_MAX_PARAMETER_SIZE},
    {keys::API_CL_DEVICES_ITEM_MAX_WORK_GROUP_SIZE, CL_DEVICE_MAX_WORK_GROUP_SIZE},
    {keys::API_CL_DEVICES_ITEM_PROFILING_TIMER_RESOLUTION, CL_DEVICE_PROFILING_TIMER_RESOLUTION},
};

// Read as 4 bytes and stored as int.
const Query uintQueries[] = {
    {keys::API_CL_DEVICES_ITEM_ADDRESS_BITS, CL_DEVICE_ADDRESS_BITS},
    {keys::API_CL_DEVICES_ITEM_GLOBAL_MEM_CACHELINE_SIZE, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE},
    {keys::API_CL_DEVICES_ITEM_MAX_CLOCK_FREQUENCY, CL_DEVICE_MAX_CLOCK_FREQUENCY},
    {keys::API_CL_DEVICES_ITEM_MAX_COMPUTE_UNITS, CL_DEVICE_MAX_COMPUTE_UNITS},
    {keys::API_CL_DEVICES_ITEM_MAX_CONSTANT_ARGS, CL_DEVICE_MAX_CONSTANT_ARGS},
    {keys::API_CL_DEVICES_ITEM_MAX_READ_IMAGE_ARGS, CL_DEVICE_MAX_READ_IMAGE_ARGS},
    {keys::API_CL_DEVICES_ITEM_MAX_SAMPLERS, CL_DEVICE_MAX_SAMPLERS},
    {keys::API_CL_DEVICES_ITEM_MAX_WORK_ITEM_DIMENSIONS, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS},
    {keys::API_CL_DEVICES_ITEM_MAX_WRITE_IMAGE_ARGS, CL_DEVICE_MAX_WRITE_IMAGE_ARGS},
    {keys::API_CL_DEVICES_ITEM_MEM_BASE_ADDR_ALIGN, CL_DEVICE_MEM_BASE_ADDR_ALIGN},
    {keys::API_CL_DEVICES_ITEM_MIN_DATA_TYPE_ALIGN_SIZE, CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE},
    {keys::API_CL_DEVICES_ITEM_NATIVE_VECTOR_WIDTH_CHAR, CL_DEVICE_NATIVE_VECTOR_WIDTH_CHAR},
    {keys::API_CL_DEVICES_ITEM_NATIVE_VECTOR_WIDTH_DOUBLE, CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE},
    {keys::API_CL_DEVICES_ITEM_NATIVE_VECTOR_WIDTH_FLOAT, CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT},
    {keys::API_CL_DEVICES_ITEM_NATIVE_VECTOR_WIDTH_HALF, CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF},
    {keys::API_CL_DEVICES_ITEM_NATIVE_VECTOR_WIDTH_INT, CL_DEVICE_NATIVE_VECTOR_WIDTH_INT},
    {keys::API_CL_DEVICES_ITEM_NATIVE_VECTOR_WIDTH_LONG, CL_DEVICE_NATIVE_VECTOR_WIDTH_LONG},
    {keys::API_CL_DEVICES_ITEM_NATIVE_VECTOR_WIDTH_SHORT, CL_DEVICE_NATIVE_VECTOR_WIDTH_SHORT},
    {keys::API_CL_DEVICES_ITEM_PREFERRED_VECTOR_WIDTH_CHAR, CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR},
    {keys::API_CL_DEVICES_ITEM_PREFERRED_VECTOR_WIDTH_DOUBLE, CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE},
    {keys::API_CL_DEVICES_ITEM_PREFERRED_VECTOR_WIDTH_FLOAT, CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT},
    {keys::API_CL_DEVICES_ITEM_PREFERRED_VECTOR_WIDTH_HALF, CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF},
    {keys::API_CL_DEVICES_ITEM_PREFERRED_VECTOR_WIDTH_INT, CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT},
    {keys::API_CL_DEVICES_ITEM_PREFERRED_VECTOR_WIDTH_LONG, CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG},
    {keys::API_CL_DEVICES_ITEM_PREFERRED_VECTOR_WIDTH_SHORT, CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT},
};

// Read as 8 bytes and stored as long with all 64 bits.
const Query ulongQueries[] = {
    {keys::API_CL_DEVICES_ITEM_GLOBAL_MEM_CACHE_SIZE, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE},
    {keys::API_CL_DEVICES_ITEM_GLOBAL_MEM_SIZE, CL_DEVICE_GLOBAL_MEM_SIZE},
    {keys::API_CL_DEVICES_ITEM_LOCAL_MEM_SIZE, CL_DEVICE_LOCAL_MEM_SIZE},
    {keys::API_CL_DEVICES_ITEM_MAX_CONSTANT_BUFFER_SIZE, CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE},
    {keys::API_CL_DEVICES_ITEM_MAX_MEM_ALLOC_SIZE, CL_DEVICE_MAX_MEM_ALLOC_SIZE},
};

// Read through deviceString and stored as string. writeDevice relies on the extensions row,
// because it reads that key back later.
const Query stringQueries[] = {
    {keys::API_CL_DEVICES_ITEM_EXTENSIONS, CL_DEVICE_EXTENSIONS},
    {keys::API_CL_DEVICES_ITEM_NAME, CL_DEVICE_NAME},
    {keys::API_CL_DEVICES_ITEM_PROFILE, CL_DEVICE_PROFILE},
    {keys::API_CL_DEVICES_ITEM_VENDOR, CL_DEVICE_VENDOR},
    {keys::API_CL_DEVICES_ITEM_VERSION, CL_DEVICE_VERSION},
    {keys::API_CL_DEVICES_ITEM_DRIVER_VERSION, CL_DRIVER_VERSION},
    {keys::API_CL_DEVICES_ITEM_OPENCL_C_VERSION, CL_DEVICE_OPENCL_C_VERSION},
};

// Expects a buffer with a zero byte in it, since the string is built up to the first zero. Both
// callers guarantee this by allocating one byte more than the runtime asks for.
std::string normalised(const std::vector<char>& value)
{
    return cvx::cl::trimAndCollapse(std::string(value.data()), " ", cvx::cl::whiteSpace);
}

// Stores the work-item limits of all dimensions as one text, such as "256 256 64" for three
// dimensions. The dimension count has to be queried first, because it sets the size of the buffer.
void writeWorkItemSizes(const OpenCLEntryPoints& cl, cl_device_id device, Store& store,
                        const std::string& key)
{
    const cl_uint dimensions = cl.deviceUInt(device, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS);
    // Zero means either that the query failed or that there is nothing to list; the key stays
    // absent in both cases.
    if (dimensions == 0)
        return;
    // Starts as zeros, so an element the runtime does not fill reads as 0.
    std::vector<cl_ulong> sizes(dimensions, 0);
    cl.clGetDeviceInfo(device, CL_DEVICE_MAX_WORK_ITEM_SIZES, sizes.size() * sizeof(cl_ulong), sizes.data(),
                       nullptr);
    std::string text;
    // The separator goes before every size but the first, so no trailing space has to be cut.
    for (const cl_ulong size : sizes)
        text += (text.empty() ? "" : " ") + std::to_string(size);
    store.setString(key, text);
}

// Writes all keys of one device. The tables are worked off first, then the properties that need
// decoding. The string table must come before the floating-point part at the end, which depends on
// the stored extension list.
void writeDevice(const OpenCLEntryPoints& cl, cl_device_id device, int platform, int index, Store& store)
{
    // Fixes the platform and device index, so the lines below name only the suffix.
    const auto key = [&](const std::string& suffix) { return openclDeviceKey(platform, index, suffix); };
    for (const Query& query : stringQueries)
        store.setString(key(query.suffix), cl.deviceString(device, query.parameter));
    // Any nonzero answer is true; a failed query reads as 0 and so as false.
    for (const Query& query : boolQueries)
        store.setBool(key(query.suffix), cl.deviceUInt(device, query.parameter) != 0);
    // The cast to uint32_t drops the upper half, and the one to int32_t keeps the bit pattern:
    // 16384 stays 16384, while 0xFFFFFFFF is stored as -1.
    for (const Query& query : sizeQueries)
        store.setInt(key(query.suffix), int32_t(uint32_t(cl.deviceULong(device, query.parameter))));
    for (const Query& query : uintQueries)
        store.setInt(key(query.suffix), int32_t(cl.deviceUInt(device, query.parameter)));
    for (const Query& query : ulongQueries)
        store.setLong(key(query.suffix), int64_t(cl.deviceULong(device, query.parameter)));
    writeWorkItemSizes(cl, device, store, key(keys::API_CL_DEVICES_ITEM_MAX_WORK_ITEM_SIZES));
    // Bit fields of OpenCL are 64 bits wide, which is why they are read with deviceULong here and
    // below.
    store.setString(
        key(keys::API_CL_DEVICES_ITEM_EXECUTION_CAPABILITIES),
        flagList(cl.deviceULong(device, CL_DEVICE_EXECUTION_CAPABILITIES), executionCapabilities));

    const cl_uint cacheType = cl.deviceUInt(device, CL_DEVICE_GLOBAL_MEM_CACHE_TYPE);
    // Indexed by the value of the query, so the order must follow the constants: 0 is CL_NONE, 1
    // is read-only, 2 is read-write.
    const char* const cacheTypes[] = {"CL_NONE", "CL_READ_ONLY_CACHE", "CL_READ_WRITE_CACHE"};
    // Keeps the index inside the array; a value of 3 or more leaves the key absent. A failed query
    // reads as 0 and is stored as "CL_NONE".
    if (cacheType < 3)
        store.setString(key(keys::API_CL_DEVICES_ITEM_GLOBAL_MEM_CACHE_TYPE), cacheTypes[cacheType]);
    const cl_uint localType = cl.deviceUInt(device, CL_DEVICE_LOCAL_MEM_TYPE);
    // Unlike the cache type, a failed query leaves no key here, because 0 is neither CL_LOCAL nor
    // CL_GLOBAL.
    if (localType == CL_LOCAL || localType == CL_GLOBAL)
        store.setString(key(keys::API_CL_DEVICES_ITEM_LOCAL_MEM_TYPE),
                        localType == CL_LOCAL ? "CL_LOCAL" : "CL_GLOBAL");

    store.setString(key(keys::API_CL_DEVICES_ITEM_QUEUE_PROPERTIES),
                    flagList(cl.deviceULong(device, CL_DEVICE_QUEUE_PROPERTIES), queueProperties));
    store.setString(key(keys::API_CL_DEVICES_ITEM_SINGLE_FP_CONFIG),
                    flagList(cl.deviceULong(device, CL_DEVICE_SINGLE_FP_CONFIG), fpConfig));
    store.setString(key(keys::API_CL_DEVICES_ITEM_TYPE),
                    flagList(cl.deviceULong(device, CL_DEVICE_TYPE), deviceType));

    // Reads back what the string table stored above. The double and half configurations are asked
    // for only when the device lists the matching extension; otherwise their keys stay absent
    // rather than empty.
    const std::string extensions = store.getString(key(keys::API_CL_DEVICES_ITEM_EXTENSIONS));
    if (extensions.find("cl_khr_fp64") != std::string::npos)
        store.setString(key(keys::API_CL_DEVICES_ITEM_DOUBLE_FP_CONFIG),
                        flagList(cl.deviceULong(device, CL_DEVICE_DOUBLE_FP_CONFIG), doubleFpConfig));
    if (extensions.find("cl_khr_fp16") != std::string::npos)
        store.setString(key(keys::API_CL_DEVICES_ITEM_HALF_FP_CONFIG),
                        flagList(cl.deviceULong(device, CL_DEVICE_HALF_FP_CONFIG), fpConfig));
}

// Stores the five texts of one platform. A query that fails still writes its key, with "".
void writePlatformStrings(const OpenCLEntryPoints& cl, cl_platform_id platform, int index, Store& store)
{
    // The first member is a reference, so the array only points at the key constants and copies no
    // text.
    const std::pair<const std::string&, cl_platform_info> strings[] = {
        {keys::API_CL_PLATFORMS_ITEM_NAME, CL_PLATFORM_NAME},
        {keys::API_CL_PLATFORMS_ITEM_VENDOR, CL_PLATFORM_VENDOR},
        {keys::API_CL_PLATFORMS_ITEM_PROFILE, CL_PLATFORM_PROFILE},
        {keys::API_CL_PLATFORMS_ITEM_VERSION, CL_PLATFORM_VERSION},
        {keys::API_CL_PLATFORMS_ITEM_EXTENSIONS, CL_PLATFORM_EXTENSIONS},
    };
    for (const auto& [suffix, parameter] : strings)
        store.setString(openclPlatformKey(index, suffix), cl.platformString(platform, parameter));
}

} // namespace

// Asks twice: first for the size alone, then for the text in a buffer of that size. A failure of
// either call gives "", which callers cannot tell from an empty property.
std::string OpenCLEntryPoints::platformString(cl_platform_id platform, cl_platform_info parameter) const
{
    size_t size = 0;
    if (clGetPlatformInfo(platform, parameter, 0, nullptr, &size) != CL_SUCCESS)
        return "";
    // The extra zero byte ends the text even if the runtime does not write a terminator, as
    // normalised needs one.
    std::vector<char> value(size + 1, '\0');
    if (clGetPlatformInfo(platform, parameter, size, value.data(), nullptr) != CL_SUCCESS)
        return "";
    return normalised(value);
}

// Same two-step read as platformString, for a device.
std::string OpenCLEntryPoints::deviceString(cl_device_id device, cl_device_info parameter) const
{
    size_t size = 0;
    if (clGetDeviceInfo(device, parameter, 0, nullptr, &size) != CL_SUCCESS)
        return "";
    std::vector<char> value(size + 1, '\0');
    if (clGetDeviceInfo(device, parameter, size, value.data(), nullptr) != CL_SUCCESS)
        return "";
    return normalised(value);
}

// Only for parameters of up to 4 bytes: the runtime refuses a buffer smaller than the value, and
// the result is then 0. Wider values belong to deviceULong.
cl_uint OpenCLEntryPoints::deviceUInt(cl_device_id device, cl_device_info parameter) const
{
    cl_uint value = 0;
    if (clGetDeviceInfo(device, parameter, sizeof value, &value, nullptr) != CL_SUCCESS)
        return 0;
    return value;
}

// Takes values of up to 8 bytes, including size_t and bit fields.
cl_ulong OpenCLEntryPoints::deviceULong(cl_device_id device, cl_device_info parameter) const
{
    // Must start as 0: where size_t has 4 bytes the runtime fills only half of the variable, and
    // on a little-endian machine the untouched upper half then has to be zero.
    cl_ulong value = 0;
    if (clGetDeviceInfo(device, parameter, sizeof value, &value, nullptr) != CL_SUCCESS)
        return 0;
    return value;
}

// Copies the pointers out of the shared runtime table. When there is no runtime, entryPoints keeps
// whatever it held before.
int loadOpenCLEntryPoints(OpenCLEntryPoints& entryPoints)
{
    const cvx::cl::RuntimeApi* api = cvx::cl::runtimeApi();
    if (!api)
        return 1;
    entryPoints.clGetPlatformIDs = api->getPlatformIDs;
    entryPoints.clGetDeviceIDs = api->getDeviceIDs;
    entryPoints.clGetPlatformInfo = api->getPlatformInfo;
    entryPoints.clGetDeviceInfo = api->getDeviceInfo;
    return 0;
}

// The caller's entryPoints stay bound after a successful return, so they can be used for further
// queries.
void collectOpenCL(OpenCLEntryPoints& entryPoints, Store& store)
{
    if (loadOpenCLEntryPoints(entryPoints) != 0)
    {
        // The only OpenCL key written on a machine without a runtime.
        store.setString(keys::API_CL + "/" + keys::API_CL_AVAILABLE, "NO");
        return;
    }
    writeOpenCLKeys(entryPoints, store);
}

// Works with any bound set of entry points and never loads a library itself. Every early return
// leaves a usable but shorter description.
void writeOpenCLKeys(const OpenCLEntryPoints& cl, Store& store)
{
    // Written before the platforms are counted, so "YES" means that the runtime is there, not that
    // it has a platform or device.
    store.setString(keys::API_CL + "/" + keys::API_CL_AVAILABLE, "YES");
    cl_uint platformCount = 0;
    if (cl.clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0)
        return;
    std::vector<cl_platform_id> platforms(platformCount);
    if (cl.clGetPlatformIDs(platformCount, platforms.data(), nullptr) != CL_SUCCESS)
        return;
    // Written only after the list itself was read, so the count key is absent when there are no
    // platforms.
    store.setInt(keys::API_CL + "/" + keys::API_CL_PLATFORM_COUNT, int32_t(platformCount));

    int32_t overallDevices = 0;
    for (cl_uint p = 0; p < platformCount; ++p)
    {
        // Comes before the device queries, so a platform without devices is still described. It
        // also keeps its index: if platform 0 has no devices, the next one is still stored under
        // 1.
        writePlatformStrings(cl, platforms[p], int(p), store);
        cl_uint deviceCount = 0;
        if (cl.clGetDeviceIDs(platforms[p], CL_DEVICE_TYPE_ALL, 0, nullptr, &deviceCount) != CL_SUCCESS ||
            deviceCount == 0)
            continue;
        std::vector<cl_device_id> devices(deviceCount);
        if (cl.clGetDeviceIDs(platforms[p], CL_DEVICE_TYPE_ALL, deviceCount, devices.data(), nullptr) !=
            CL_SUCCESS)
            continue;
        // Counts only platforms whose device list was read. With platforms of 2 and 1 devices the
        // total goes from 2 to 3.
        overallDevices += int32_t(deviceCount);
        store.setInt(openclPlatformKey(int(p), keys::API_CL_DEVICE_COUNT), int32_t(deviceCount));
        for (cl_uint d = 0; d < deviceCount; ++d)
            writeDevice(cl, devices[d], int(p), int(d), store);
        // Rewritten after each platform with devices, so the last write holds the full total.
        // Without any device the key is never written.
        store.setInt(keys::API_CL + "/" + keys::API_CL_OVERALL_DEVICE_COUNT, overallDevices);
    }
}

// Builds the platform path; the index is the position in the runtime's own list, starting at 0.
std::string openclPlatformKey(int platform, const std::string& suffix)
{
    return keys::API_CL + "/" + keys::API_CL_PLATFORMS + "/" + std::to_string(platform) + "/" + suffix;
}

// Nests the device path under its platform by passing the devices group as the platform suffix.
// Device indexes start again at 0 for each platform.
std::string openclDeviceKey(int platform, int device, const std::string& suffix)
{
    return openclPlatformKey(platform, keys::API_CL_DEVICES) + "/" + std::to_string(device) + "/" + suffix;
}

} // namespace sysinfo
