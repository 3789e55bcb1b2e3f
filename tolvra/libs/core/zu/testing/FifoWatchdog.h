#pragma once

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <unistd.h>
#include <vector>

namespace zutest
{

// For tests of work that could hang on a FIFO: runs work on a thread of its own. When it has not
// ended within the watchdog (never a bound on a loaded machine's time), the FIFOs' other ends are
// opened again and again until it ends, so that the case can fail and end. True when it ended in
// time.
inline bool endsWithoutHanging(const std::function<void()>& work,
                               const std::vector<std::filesystem::path>& fifos,
                               std::chrono::seconds watchdog = std::chrono::seconds(60))
{
    auto running = std::async(std::launch::async, work);
    if (running.wait_for(watchdog) == std::future_status::ready)
        return true;
    while (running.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        for (const std::filesystem::path& fifo : fifos)
            for (const int end : {O_WRONLY, O_RDONLY})
            {
                const int opened =
                    std::filesystem::is_fifo(fifo) ? open(fifo.c_str(), end | O_NONBLOCK | O_CLOEXEC) : -1;
                if (opened >= 0)
                    close(opened);
            }
    return false;
}

} // namespace zutest
