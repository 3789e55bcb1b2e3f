#include "cvx/cl/Base.h"

#include "zu/Formatter.h"
#include "zu/Log.h"

#include <atomic>
#include <exception>
#include <new>

namespace cvx::cl
{

namespace
{

// Status names of OpenCL 1.1, from -1 and from -30 onward.
const char* const runtimeErrorNames[] = {
    "CL_DEVICE_NOT_FOUND",
    "CL_DEVICE_NOT_AVAILABLE",
    "CL_COMPILER_NOT_AVAILABLE",
    "CL_MEM_OBJECT_ALLOCATION_FAILURE",
    "CL_OUT_OF_RESOURCES",
    "CL_OUT_OF_HOST_MEMORY",
    "CL_PROFILING_INFO_NOT_AVAILABLE",
    "CL_MEM_COPY_OVERLAP",
    "CL_IMAGE_FORMAT_MISMATCH",
    "CL_IMAGE_FORMAT_NOT_SUPPORTED",
    "CL_BUILD_PROGRAM_FAILURE",
    "CL_MAP_FAILURE",
    "CL_MISALIGNED_SUB_BUFFER_OFFSET",
    "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST",
};

const char* const invalidErrorNames[] = {
    "CL_INVALID_VALUE",           "CL_INVALID_DEVICE_TYPE",
    "CL_INVALID_PLATFORM",        "CL_INVALID_DEVICE",
    "CL_INVALID_CONTEXT",         "CL_INVALID_QUEUE_PROPERTIES",
    "CL_INVALID_COMMAND_QUEUE",   "CL_INVALID_HOST_PTR",
    "CL_INVALID_MEM_OBJECT",      "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR",
    "CL_INVALID_IMAGE_SIZE",      "CL_INVALID_SAMPLER",
    "CL_INVALID_BINARY",          "CL_INVALID_BUILD_OPTIONS",
    "CL_INVALID_PROGRAM",         "CL_INVALID_PROGRAM_EXECUTABLE",
    "CL_INVALID_KERNEL_NAME",     "CL_INVALID_KERNEL_DEFINITION",
    "CL_INVALID_KERNEL",          "CL_INVALID_ARG_INDEX",
    "CL_INVALID_ARG_VALUE",       "CL_INVALID_ARG_SIZE",
    "CL_INVALID_KERNEL_ARGS",     "CL_INVALID_WORK_DIMENSION",
    "CL_INVALID_WORK_GROUP_SIZE", "CL_INVALID_WORK_ITEM_SIZE",
    "CL_INVALID_GLOBAL_OFFSET",   "CL_INVALID_EVENT_WAIT_LIST",
    "CL_INVALID_EVENT",           "CL_INVALID_OPERATION",
    "CL_INVALID_GL_OBJECT",       "CL_INVALID_BUFFER_SIZE",
    "CL_INVALID_MIP_LEVEL",       "CL_INVALID_GLOBAL_WORK_SIZE",
    "CL_INVALID_PROPERTY",
};

const char* statusName(cl_int status)
{
    constexpr int runtimeCount = sizeof(runtimeErrorNames) / sizeof(runtimeErrorNames[0]);
    constexpr int invalidCount = sizeof(invalidErrorNames) / sizeof(invalidErrorNames[0]);
    if (status <= -1 && status >= -runtimeCount)
        return runtimeErrorNames[-1 - status];
    if (status <= -30 && status >= -29 - invalidCount)
        return invalidErrorNames[-30 - status];
    return "CL_UNKNOWN_ERROR";
}

std::atomic<bool> cpuAsNonCpu{false};

} // namespace

std::string currentExceptionWhat()
{
    try
    {
        throw;
    }
    catch (const Exception& e)
    {
        return e.what() ? e.what() : "";
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (...)
    {
        return "";
    }
}

std::string currentExceptionText()
{
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        return "Out of memory";
    }
    catch (...)
    {
        const std::string text = currentExceptionWhat();
        return text.empty() ? "Unknown error" : text;
    }
}

const char* errorName(cl_int status, const char* file, int line)
{
    const char* name = statusName(status);
    zu::log::dispatch(zu::log::ERROR,
                      zu::format("OpenCL error %s [%s]\nfile: %s, line: %s", name, status, file, line));
    return name;
}

void checkError(cl_int status, const char* file, int line)
{
    if (status == CL_SUCCESS)
        return;
    throw Exception(errorName(status, file, line));
}

void logReleaseError(cl_int status, const char* file, int line)
{
    if (status != CL_SUCCESS)
        errorName(status, file, line);
}

std::string deviceTypeName(cl_device_type type, bool hostUnifiedMemory)
{
    if (type & CL_DEVICE_TYPE_CPU)
        return "CPU";
    if (type & CL_DEVICE_TYPE_GPU)
        return hostUnifiedMemory ? "iGPU" : "dGPU";
    if (type & CL_DEVICE_TYPE_ACCELERATOR)
        return "ACC";
    return "";
}

void setTreatCpuAsNonCpu(bool on)
{
    cpuAsNonCpu.store(on);
}

bool treatCpuAsNonCpu()
{
    return cpuAsNonCpu.load();
}

std::string trim(const std::string& text, const std::string& set)
{
    const size_t first = text.find_first_not_of(set);
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

std::string trimAndCollapse(const std::string& text, const std::string& fill, const std::string& set)
{
    const std::string trimmed = trim(text, set);
    std::string result;
    size_t position = 0;
    while (position < trimmed.size())
    {
        const size_t runStart = trimmed.find_first_of(set, position);
        if (runStart == std::string::npos)
        {
            result.append(trimmed, position, std::string::npos);
            break;
        }
        result.append(trimmed, position, runStart - position);
        result += fill;
        position = trimmed.find_first_not_of(set, runStart);
    }
    return result;
}

} // namespace cvx::cl
