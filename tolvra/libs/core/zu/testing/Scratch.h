#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace zutest
{

// For tests: an empty folder of the running test case's own below the build folder, one set per
// test program, and per variant of the program's cases that CTest runs beside them
// (CORVANE_TEST_VARIANT, corvane_add_lock_rule_cases).
inline std::filesystem::path scratchFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string caseName = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : caseName)
        if (c == '/')
            c = '_';
    const char* variant = std::getenv("CORVANE_TEST_VARIANT");
    const auto folder = std::filesystem::path(CORVANE_BINARY_DIR) / "test-scratch" /
                        program_invocation_short_name / (variant ? variant : "") / caseName;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The message of the exception that call throws, or "" when it throws none.
template <typename Exception, typename Call> std::string messageOf(Call call)
{
    try
    {
        call();
    }
    catch (const Exception& error)
    {
        return error.what();
    }
    return "";
}

} // namespace zutest
