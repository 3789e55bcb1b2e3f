#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zutest
{

namespace detail
{

// This process's scratch: removed when its program ends with no case failed; a failed case's, or a
// killed program's, stays to be looked at.
class ScratchRun : public ::testing::EmptyTestEventListener
{
public:
    explicit ScratchRun(std::filesystem::path folder) : folder_(std::move(folder)), owner_(getpid()) {}

    void OnTestProgramEnd(const ::testing::UnitTest& unit) override
    {
        std::error_code ignored;
        if (getpid() == owner_ && !unit.Failed())
            std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::filesystem::path folder_;
    pid_t owner_;
};

// Below the build folder, one per test program and per variant of the program's cases that CTest
// runs beside them (CORVANE_TEST_VARIANT, corvane_add_lock_rule_cases), and one per process: two
// CTest runs on one build folder never share one, nor what a case puts beside its own folder.
inline const std::filesystem::path& scratchOfThisProcess()
{
    static const std::filesystem::path folder = []
    {
        const char* variant = std::getenv("CORVANE_TEST_VARIANT");
        const auto made = std::filesystem::path(CORVANE_BINARY_DIR) / "test-scratch" /
                          program_invocation_short_name / (variant ? variant : "") / std::to_string(getpid());
        // A folder of an ended process that had this id.
        std::filesystem::remove_all(made);
        ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchRun(made));
        return made;
    }();
    return folder;
}

} // namespace detail

// For tests: an empty folder of the running test case's own, in the scratch of this process.
inline std::filesystem::path scratchFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string caseName = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : caseName)
        if (c == '/')
            c = '_';
    const auto folder = detail::scratchOfThisProcess() / caseName;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The names of a folder, sorted; a folder's with "/" after it.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found.push_back(entry.path().filename().string() +
                        (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
    std::sort(found.begin(), found.end());
    return found;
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
