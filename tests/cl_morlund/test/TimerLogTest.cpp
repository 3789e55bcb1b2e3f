#include "tests/cl_morlund/TimerLog.h"

#include "cvx/Timer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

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
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("timerlog_" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(path);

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
        log.write(path.c_str());
    empty.write(path.c_str());

    const std::string block = "a 10 15 20 \nb 20 30 40 \n";
    EXPECT_EQ(readAll(path), block + block + block + "idle \n");
    std::filesystem::remove(path);

    log.write("/nonexistent-folder/timers.txt"); // nothing is written, nothing reported
}

} // namespace
