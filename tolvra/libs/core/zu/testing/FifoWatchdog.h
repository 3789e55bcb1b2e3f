#pragma once

#include "zu/testing/Watchdog.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

namespace zutest
{

// Opens and closes each end of the FIFO at path, if a FIFO stands there: an open of it that waits
// for the other end goes on.
inline void openEachEnd(const std::filesystem::path& path)
{
    for (const int end : {O_WRONLY, O_RDONLY})
    {
        const int opened =
            std::filesystem::is_fifo(path) ? open(path.c_str(), end | O_NONBLOCK | O_CLOEXEC) : -1;
        if (opened >= 0)
            close(opened);
    }
}

// For tests of work that could hang on a FIFO: runs work under the watchdog (Watchdog.h). When it
// has not ended within the time (never a bound on a loaded machine's time), the FIFOs' other ends
// are opened again and again until it ends, so that the case can fail and end. True when it ended
// in time.
inline bool endsWithoutHanging(const std::function<void()>& work,
                               const std::vector<std::filesystem::path>& fifos,
                               std::chrono::seconds watchdog = std::chrono::seconds(60))
{
    Watchdog watch(
        watchdog,
        [&fifos]
        {
            for (const std::filesystem::path& fifo : fifos)
                openEachEnd(fifo);
        },
        std::chrono::milliseconds(10));
    work();
    return watch.ended();
}

} // namespace zutest
