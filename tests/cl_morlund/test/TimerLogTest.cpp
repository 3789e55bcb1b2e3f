#include "tests/cl_morlund/TimerLog.h"

#include "cvx/Timer.h"
#include "zu/ConfinedOpen.h"
#include "zu/testing/Scratch.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A timer whose accumulated time is set directly in microseconds.
void setMicroseconds(cvx::Timer& timer, std::int64_t us)
{
    timer.reset();
    timer.accumulatedTicks = 0;
    // elapsedUs converts ticks to microseconds: find the tick count that gives us.
    while (timer.elapsedUs() < us)
        timer.accumulatedTicks += 1000;
}

TEST(TimerLog, WritesIncrementsPerNameAndAppends)
{
    const std::filesystem::path folder = zutest::scratchFolder();
    const zu::DataFolder data = zu::DataFolder::openFolder(folder.string());
    const std::filesystem::path path = folder / "timers.txt";

    cvx::Timer a, b, unused;
    TimerLog log;
    log.add(&b, "b");
    log.add(&a, "a");
    log.add(&unused, "a"); // a name already present keeps its entry
    for (const std::int64_t us : {10, 25, 45})
    {
        setMicroseconds(a, us);
        setMicroseconds(b, 2 * us);
        log.sample();
    }
    TimerLog empty;
    cvx::Timer idle;
    empty.add(&idle, "idle");

    for (int run = 0; run < 3; ++run)
        log.write(data, "timers.txt");
    empty.write(data, "timers.txt");

    const std::string block = "a 10 15 20 \nb 20 30 40 \n";
    EXPECT_EQ(readAll(path), block + block + block + "idle \n");

    // Nothing is written, nothing reported.
    log.write(zu::DataFolder::openFolder("/nonexistent-folder"), "timers.txt");
}

// The log is added to as a data file is written: what stands at its name and is no file of its
// own (a link, a second name of a file outside, a FIFO a reader holds open, a folder) is passed
// over, and nothing reaches what it leads to.
TEST(TimerLog, NeverWritesThroughALinkASecondNameOrIntoAFifo)
{
    const std::filesystem::path folder = zutest::scratchFolder();
    const std::filesystem::path outside = folder / "outside.txt";
    const std::filesystem::path logs = folder / "logs";
    std::filesystem::create_directories(logs);
    const zu::DataFolder data = zu::DataFolder::openFolder(logs.string());
    cvx::Timer timer;
    TimerLog log;
    log.add(&timer, "clip.ogv");
    log.sample();

    const struct
    {
        const char* what;
        void (*make)(const std::filesystem::path& at, const std::filesystem::path& outside);
    } cases[] = {
        {"a link", [](const auto& at, const auto& target) { std::filesystem::create_symlink(target, at); }},
        {"a second name",
         [](const auto& at, const auto& target) { std::filesystem::create_hard_link(target, at); }},
        {"a FIFO", [](const auto& at, const auto&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
        {"a folder", [](const auto& at, const auto&) { std::filesystem::create_directories(at / "inner"); }},
    };
    for (const auto& c : cases)
    {
        std::ofstream(outside, std::ios::trunc) << "kept";
        const std::filesystem::path at = logs / "timers.txt";
        std::filesystem::remove_all(at);
        c.make(at, outside);
        // A reader holds the FIFO open, so an open for writing would not wait for one.
        const int reader = std::filesystem::is_fifo(at) ? ::open(at.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        log.write(data, "timers.txt");
        if (reader >= 0)
        {
            char byte;
            EXPECT_LE(::read(reader, &byte, 1), 0) << c.what << ": nothing went into the FIFO";
            ::close(reader);
        }
        EXPECT_EQ(readAll(outside), "kept") << c.what;
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(at)) &&
                     std::filesystem::hard_link_count(at) == 1)
            << c.what << " was replaced by a file";
    }
}

} // namespace
