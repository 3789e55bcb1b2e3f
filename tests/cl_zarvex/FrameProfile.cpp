/*
 * Turns the timed launches of a frame into running totals per stage and per kernel. beginFrame
 * clears the marks, beginStage records where each stage starts in the launch list, and takeFrame
 * splits the list at those marks, adds up the times and clears the marks again. The totals persist
 * across frames until report formats them.
 */
#include "tests/cl_zarvex/FrameProfile.h"

#include "zu/Formatter.h"

#include <algorithm>

void FrameProfile::beginFrame()
{
    marks.clear();
}

void FrameProfile::beginStage(const std::string& name, std::size_t launchIndex)
{
    marks.push_back({name, launchIndex});
}

// A linear search that appends unknown names, so totals stay in order of first appearance. The
// reference holds only until the same vector grows.
FrameProfile::Total& FrameProfile::totalOf(std::vector<Total>& totals, const std::string& name)
{
    const auto found =
        std::find_if(totals.begin(), totals.end(), [&](const Total& total) { return total.name == name; });
    if (found != totals.end())
        return *found;
    totals.push_back({name, 0, 0});
    return totals.back();
}

void FrameProfile::takeFrame(const std::vector<Launch>& launches)
{
    if (marks.empty())
        return;
    std::uint64_t first = UINT64_MAX;
    std::uint64_t last = 0;
    for (size_t m = 0; m < marks.size(); ++m)
    {
        // With marks at 0 and 3 and five launches, the stages take launches 0 to 2 and 3 to 4.
        const size_t end = m + 1 < marks.size() ? marks[m + 1].launchIndex : launches.size();
        // A stage that launched nothing (an empty mesh list) still keeps its place in the order.
        Total& stage = totalOf(stages, marks[m].stage);
        for (size_t i = marks[m].launchIndex; i < std::min(end, launches.size()); ++i)
        {
            const Launch& launch = launches[i];
            // The times are unsigned, so an end before the start counts as 0 instead of wrapping.
            const std::uint64_t ns = launch.endNs > launch.startNs ? launch.endNs - launch.startNs : 0;
            stage.deviceNs += ns;
            stage.launches += 1;
            Total& kernel = totalOf(kernels, launch.kernel);
            kernel.deviceNs += ns;
            kernel.launches += 1;
            deviceNs += ns;
            first = std::min(first, launch.startNs);
            last = std::max(last, launch.endNs);
        }
    }
    // Fails when nothing was launched, as first is still UINT64_MAX. Launches at 100-200 and
    // 250-300 add 200 here but 150 to deviceNs.
    if (last > first)
        spanNs += last - first;
    frames += 1;
    marks.clear();
}

std::vector<std::string> FrameProfile::report() const
{
    std::vector<std::string> lines;
    lines.push_back(zu::format("frame profile: %s frames, span %s ns, kernels %s ns", frames,
                               static_cast<unsigned long long>(spanNs),
                               static_cast<unsigned long long>(deviceNs)));
    for (const Total& stage : stages)
        lines.push_back(zu::format("stage: %s\t%s\t%s", stage.name,
                                   static_cast<unsigned long long>(stage.deviceNs), stage.launches));
    for (const Total& kernel : kernels)
        lines.push_back(zu::format("kernel: %s\t%s\t%s", kernel.name,
                                   static_cast<unsigned long long>(kernel.deviceNs), kernel.launches));
    return lines;
}
