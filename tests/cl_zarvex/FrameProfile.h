#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where the device time of profiled frames goes: each launch of a frame timed by its profiling
// event (start to end), summed per stage of the frame and per kernel over all frames taken. The
// stages are marked by the launch count of the queue when each begins; a stage marked again (the
// shading between the traces, a later bounce) adds to its earlier total.
class FrameProfile
{
public:
    struct Launch
    {
        std::string kernel;
        std::uint64_t startNs = 0;
        std::uint64_t endNs = 0;
    };

    struct Total
    {
        std::string name;
        std::uint64_t deviceNs = 0;
        int launches = 0;
    };

    // Forgets the marks of an unfinished frame.
    void beginFrame();
    // The launches from launchIndex on belong to the named stage, up to the next mark.
    void beginStage(const std::string& name, std::size_t launchIndex);
    bool hasStages() const { return !marks.empty(); }
    // Adds one finished frame: its launches in enqueue order, the first marked ones on.
    void takeFrame(const std::vector<Launch>& launches);

    // One line per total: a headline with the frames, their span and device time, then
    // "stage: <name>\t<ns>\t<launches>" in frame order and "kernel: ..." by kernel name.
    std::vector<std::string> report() const;

    std::vector<Total> stages;
    std::vector<Total> kernels;
    int frames = 0;
    // From each frame's first launch start to its last launch end, summed: the device time
    // including the gaps between launches.
    std::uint64_t spanNs = 0;
    std::uint64_t deviceNs = 0;

private:
    struct Mark
    {
        std::string stage;
        std::size_t launchIndex;
    };
    static Total& totalOf(std::vector<Total>& totals, const std::string& name);

    std::vector<Mark> marks;
};
