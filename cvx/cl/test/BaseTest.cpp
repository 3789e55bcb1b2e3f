/*
 * Pins down the helpers behind the OpenCL error handling and device naming. Table tests feed rows
 * of input to one function and print the input when a row fails. Tests that involve logging create
 * a LogCapture before the call and compare whole captured entries, so the exact message text, line
 * break included, is part of the contract. No platform or device is opened.
 */
#include "cvx/cl/Base.h"

#include "zu/testing/LogCapture.h"

#include <gtest/gtest.h>

using namespace cvx::cl;

TEST(ErrorName, MapsTheStandardStatusCodes)
{
    // The last six rows are codes without a name of their own: 0 is no error, -15 and -29 lie just
    // inside the gap between the named -14 and -30, and -65 is one past -64.
    const struct
    {
        cl_int status;
        const char* name;
    } cases[] = {
        {-1, "CL_DEVICE_NOT_FOUND"},       {-5, "CL_OUT_OF_RESOURCES"},
        {-11, "CL_BUILD_PROGRAM_FAILURE"}, {-14, "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST"},
        {-30, "CL_INVALID_VALUE"},         {-46, "CL_INVALID_KERNEL_NAME"},
        {-52, "CL_INVALID_KERNEL_ARGS"},   {-64, "CL_INVALID_PROPERTY"},
        {0, "CL_UNKNOWN_ERROR"},           {-15, "CL_UNKNOWN_ERROR"},
        {-29, "CL_UNKNOWN_ERROR"},         {-65, "CL_UNKNOWN_ERROR"},
        {-1001, "CL_UNKNOWN_ERROR"},       {5, "CL_UNKNOWN_ERROR"},
    };
    LogCapture log;
    for (const auto& c : cases)
        EXPECT_STREQ(errorName(c.status, "f", 1), c.name) << c.status;
}

TEST(CheckError, SuccessLogsNothing)
{
    LogCapture log;
    EXPECT_NO_THROW(checkError(CL_SUCCESS, "Base.cpp", 10));
    EXPECT_TRUE(log.lines.empty());
}

TEST(CheckError, FailureLogsTheCallAndThrowsTheName)
{
    LogCapture log;
    try
    {
        checkError(CL_OUT_OF_RESOURCES, "Queue.cpp", 42);
        // FAIL() returns from the test, so a call that does not throw never reaches the log checks
        // below.
        FAIL() << "no exception";
    }
    catch (const Exception& e)
    {
        // The exception carries the name alone; the number, file and line go to the log.
        EXPECT_STREQ(e.text, "CL_OUT_OF_RESOURCES");
        EXPECT_STREQ(e.what(), "CL_OUT_OF_RESOURCES");
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "[ERROR]: OpenCL error CL_OUT_OF_RESOURCES [-5]\nfile: Queue.cpp, line: 42");
}

TEST(CheckError, TheMacroNamesTheCallingFileAndLine)
{
    LogCapture log;
    EXPECT_NO_THROW(CVX_CL_CHECK(CL_SUCCESS));
    EXPECT_TRUE(log.lines.empty());

    // The status expression is evaluated once, on the line of the call.
    int calls = 0;
    // Counts its calls, because a macro that pasted its argument twice would also run the OpenCL
    // call twice.
    const auto failing = [&calls]
    {
        ++calls;
        return CL_INVALID_KERNEL_ARGS;
    };
    // The next line must stay directly below this one, or the expected line number is wrong.
    const int line = __LINE__ + 1;
    EXPECT_THROW(CVX_CL_CHECK(failing()), Exception);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "[ERROR]: OpenCL error CL_INVALID_KERNEL_ARGS [-52]\nfile: " +
                                std::string(__FILE__) + ", line: " + std::to_string(line));
}

TEST(LogReleaseError, LogsWithoutThrowing)
{
    LogCapture log;
    // The same message as from checkError, but without the exception. The success that follows
    // must add no second entry.
    EXPECT_NO_THROW(logReleaseError(CL_INVALID_MEM_OBJECT, "Buffer.cpp", 7));
    EXPECT_NO_THROW(logReleaseError(CL_SUCCESS, "Buffer.cpp", 8));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "[ERROR]: OpenCL error CL_INVALID_MEM_OBJECT [-38]\nfile: Buffer.cpp, line: 7");
}

TEST(Trim, RemovesTheSetFromBothEnds)
{
    // The set is a list of characters, not a string to match. Text made only of them becomes
    // empty.
    const struct
    {
        const char* text;
        const char* set;
        const char* trimmed;
    } cases[] = {
        {"  abc  ", " ", "abc"}, {"\t\r\n a b \n", " \t\r\n", "a b"},
        {"abc", " ", "abc"},     {"    ", " ", ""},
        {"", " ", ""},           {"xxaxx", "x", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim(c.text, c.set), c.trimmed) << '"' << c.text << '"';
}

TEST(TrimAndCollapse, LeavesWordsSeparatedByOneFill)
{
    // A run of blanks becomes one fill however long or mixed it is, but blanks at the ends leave
    // no fill.
    const struct
    {
        const char* text;
        const char* fill;
        const char* result;
    } cases[] = {
        {"  Intel(R)   Core(TM)\t\ti7  CPU  ", " ", "Intel(R) Core(TM) i7 CPU"},
        {"one", " ", "one"},
        {"   ", " ", ""},
        {"", " ", ""},
        {"a \t\r\n b", "_", "a_b"},
        {"a b c", "--", "a--b--c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimAndCollapse(c.text, c.fill, " \t\r\n"), c.result) << '"' << c.text << '"';
}

TEST(DeviceTypeName, FirstMatchingBitWins)
{
    // Types are bit masks, so CPU|GPU gives "CPU". Host-unified memory only separates iGPU from
    // dGPU.
    const struct
    {
        cl_device_type type;
        bool hostUnified;
        const char* name;
    } cases[] = {
        {CL_DEVICE_TYPE_CPU, true, "CPU"},
        {CL_DEVICE_TYPE_CPU, false, "CPU"},
        {CL_DEVICE_TYPE_GPU, true, "iGPU"},
        {CL_DEVICE_TYPE_GPU, false, "dGPU"},
        {CL_DEVICE_TYPE_ACCELERATOR, false, "ACC"},
        {CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_ACCELERATOR, false, "dGPU"},
        {CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_GPU, false, "CPU"},
        {CL_DEVICE_TYPE_DEFAULT, false, ""},
        {CL_DEVICE_TYPE_CUSTOM, true, ""},
        {0, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deviceTypeName(c.type, c.hostUnified), c.name) << c.type << ' ' << c.hostUnified;
}
