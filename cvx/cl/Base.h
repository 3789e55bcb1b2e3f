#pragma once

#include <CL/cl.h>
#include <string>

namespace cvx::cl
{

// Thrown by checkError; carries only the status name ("CL_OUT_OF_RESOURCES"). The number and the
// source position are in the ERROR line logged before the throw.
class Exception
{
public:
    explicit Exception(const char* text) : text(text) {}

    const char* what() const { return text; }

    const char* text;
};

// The text of the exception being handled (call inside a catch): what() of an Exception or of a
// standard exception, empty for any other. Exception is no std::exception, so every handler that
// turns errors into text goes through here.
std::string currentExceptionWhat();

// currentExceptionWhat as a test's error text: "Out of memory" for std::bad_alloc, "Unknown error"
// where the text is empty.
std::string currentExceptionText();

// Returns when status is 0; otherwise logs "OpenCL error %s [%s]\nfile: %s, line: %s" at ERROR and
// throws Exception with the status name.
void checkError(cl_int status, const char* file, int line);

// checkError with the source position of the call, so the ERROR line names the failing call.
#define CVX_CL_CHECK(status) ::cvx::cl::checkError((status), __FILE__, __LINE__)

// The status name of the OpenCL 1.1 table ("CL_UNKNOWN_ERROR" for other codes); writes the ERROR line.
const char* errorName(cl_int status, const char* file, int line);

// Logs a failing release the way checkError does, without throwing: used by destructors.
void logReleaseError(cl_int status, const char* file, int line);

// "CPU", "iGPU", "dGPU", "ACC" or "": the first matching type bit wins; a GPU counts as integrated
// when it shares memory with the host.
std::string deviceTypeName(cl_device_type type, bool hostUnifiedMemory);

// Test switch (not a user setting): while on, isCpuDevice (DeviceQuery.h) answers false for every
// device, so the code paths meant for GPUs can be exercised on a CPU-only runtime.
void setTreatCpuAsNonCpu(bool on);
bool treatCpuAsNonCpu();

// The white space set and fill used for every text read from the runtime.
inline const char* const whiteSpace = " \t\r\n";

std::string trim(const std::string& text, const std::string& set);
std::string trimAndCollapse(const std::string& text, const std::string& fill, const std::string& set);

} // namespace cvx::cl
