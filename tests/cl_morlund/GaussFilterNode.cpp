/*
 * Blurs an image by launching one kernel twice, and prepares those kernels: weights are calculated
 * here, written out as OpenCL source and compiled into one program per radius. Kernels and local
 * sizes sit in static arrays indexed by radius and shared by the nodes, so buildPrograms must run
 * before tuneLocalSizes and before a node is processed. Tuning can be left out, since an entry not
 * measured leaves the choice to the runtime. process records its launches on the node's queue and
 * does not wait for them.
 */
#include "tests/cl_morlund/GaussFilterNode.h"

#include "cvx/LocalSizeTuning.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/DeviceQuery.h"
#include "cvx/cl/Kernel.h"
#include "tests/cl_morlund/OClEnvironment.h"

#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

std::array<cvx::cl::Kernel*, GaussFilterNode::filterCount> GaussFilterNode::gaussKernels{};
std::array<WorkRange, GaussFilterNode::filterCount> GaussFilterNode::gaussLocalSizes{};

namespace
{

// Weights sample the normal density at this many points across each tap's unit interval.
constexpr int samplesPerTap = 25;
constexpr size_t largestGroup = 256;
constexpr size_t smallestGroup = 32;

// With a local size of 64 x 4, a 640 x 360 launch keeps it, but the transposed 360 x 640 launch
// does not, as 360 is no multiple of 64.
WorkRange launchLocal(const WorkRange& local, size_t x, size_t y)
{
    // A size measured on 512 x 512 may not divide this launch: the runtime then chooses.
    if (local.dimensions == 2 && (x % local.sizes[0] != 0 || y % local.sizes[1] != 0))
        return WorkRange();
    return local;
}

// The runtime compiles a kernel for a local size at its first enqueue: each candidate runs once,
// untimed, before the candidates are timed. False when the run was cancelled first; a candidate
// that failed throws its error.
bool runCandidatesOnce(OClQueue& queue, cvx::cl::Kernel& kernel, const WorkRange& global,
                       const std::vector<WorkRange>& candidates, cvx::cl::Image2D* source,
                       cvx::cl::Image2D* destination)
{
    for (const WorkRange& local : candidates)
        queue.record<OClKernel>(&kernel, false, global, local).arg(source).arg(destination);
    queue.flush();
    const bool complete = queue.drain();
    // Cleared before a failure is thrown, so the launches do not stay in the queue when the error
    // leaves.
    queue.clear();
    queue.throwIfFailed();
    return complete;
}

} // namespace

std::vector<float> GaussFilterNode::weights(int radius)
{
    const int size = 2 * radius + 1;
    // The taps cover -b to b, three sigma each way. Radius 1 gives b = 1.5 and sigma = 0.5, with
    // the first tap running from -1.5 to -0.5.
    const float b = static_cast<float>(radius) + 0.5f;
    const float sigma = b / 3;
    const float d = std::sqrt(6.2831855f);
    std::vector<float> w(static_cast<size_t>(size), 0.0f);
    float sum = 0.0f;
    for (int t = 0; t < size; ++t)
    {
        for (int j = 0; j < samplesPerTap; ++j)
        {
            // 0.02 is half the sample spacing of 1 / 25, so each sample sits in the middle of its
            // step: the first tap of radius 1 is sampled from -1.48 to -0.52.
            const float f = 0.02f - b + static_cast<float>(j) / samplesPerTap + static_cast<float>(t);
            w[static_cast<size_t>(t)] += std::exp(f * f * -0.5f / (sigma * sigma)) / (d * sigma);
        }
    }
    for (const float value : w)
        sum += value;
    // Dividing by the sum makes the weights add up to 1 apart from rounding, so the blur keeps the
    // brightness. The single weight of radius 0 becomes 1.
    for (float& value : w)
        value /= sum;
    return w;
}

std::string GaussFilterNode::weightsText(int radius)
{
    const std::vector<float> w = weights(radius);
    std::ostringstream text;
    text << "__constant float filterWeights[ " << w.size() << " ] =\n{\n";
    for (size_t t = 0; t < w.size(); ++t)
    {
        text << w[t];
        // A whole number prints without a point, and 1f is no valid literal: the weight of radius
        // 0 is written as 1.0f.
        if (w[t] == std::floor(w[t]))
            text << ".0";
        text << "f" << (t + 1 < w.size() ? "," : "") << "\n";
    }
    text << "};\n";
    return text.str();
}

void GaussFilterNode::buildPrograms(const ProgramSetting& setting)
{
    cvx::cl::ProgramOptions base;
    base.addDefine("USE_UCHAR4");
    cvx::cl::Program& utility =
        loadEnvironmentProgram(setting, {"src_cl/common/image_filters/util.cl"}, base);
    utility.kernel("copyImage");
    utility.kernel("transposeImage");

    // The programs of every radius take many seconds on a busy machine: a cancel is heard
    // between them.
    for (int i = 0; i < filterCount; ++i)
    {
        setting.environment.run().stopIfCancelled();
        buildProgram(setting, i);
    }
}

void GaussFilterNode::buildProgram(const ProgramSetting& setting, int radius)
{
    cvx::cl::ProgramOptions options;
    options.addDefine("USE_UCHAR4");
    // Radius 3 gives FILTER_RAD=3 and FILTER_SIZE=7, the length of the weight array added below.
    options.options =
        "-D FILTER_RAD=" + std::to_string(radius) + " -D FILTER_SIZE=" + std::to_string(2 * radius + 1);
    options.defines += "\n" + weightsText(radius);
    options.binaryKey = "@" + std::to_string(radius);
    gaussKernels[static_cast<size_t>(radius)] =
        &loadEnvironmentProgram(setting, {"src_cl/common/image_filters/gauss_dt.cl"}, options)
             .kernel("gauss1DImage");
    // Drops a size measured on an earlier kernel, so tuning has to follow building.
    gaussLocalSizes[static_cast<size_t>(radius)] = WorkRange();
}

bool GaussFilterNode::tuneLocalSizes(OClEnvironment& environment)
{
    ImageAttribute source(environment, tuningSide, tuningSide);
    ImageAttribute destination(environment, tuningSide, tuningSide);
    const OClQueue& queue = *environment.queue(1);
    for (int i = 0; i < filterCount && !queue.cancelled(); ++i)
        gaussLocalSizes[static_cast<size_t>(i)] = tuneKernel(
            environment, *gaussKernels[static_cast<size_t>(i)], source.image(), destination.image());
    return !queue.cancelled();
}

WorkRange GaussFilterNode::tuneKernel(OClEnvironment& environment, cvx::cl::Kernel& kernel,
                                      cvx::cl::Image2D* source, cvx::cl::Image2D* destination)
{
    std::vector<WorkRange> candidates{WorkRange()};
    if (!cvx::cl::isCpuDevice(environment.context().device(0)))
    {
        // A limit of 256 adds 30 power-of-two shapes of 32 to 256 work items, whose sides divide
        // 512. A limit below 32 adds none, which leaves the runtime's choice alone, as on a CPU
        // device.
        const size_t c = std::min(kernel.maxWorkGroupSize(), largestGroup);
        for (size_t x = 1; x <= c; x *= 2)
            for (size_t y = 1; y <= c; y *= 2)
                if (x * y >= smallestGroup && x * y <= c)
                    candidates.emplace_back(x, y);
    }

    OClQueue& queue = *environment.queue(1);
    const WorkRange global(tuningSide, tuningSide);
    if (!runCandidatesOnce(queue, kernel, global, candidates, source, destination))
        return WorkRange();
    // Every candidate is timed in one profiled batch.
    cvx::markCandidateTiming(0, cvx::CandidateTiming::starts);
    std::vector<std::pair<OClKernel*, OClKernel*>> pairs;
    for (const WorkRange& local : candidates)
    {
        OClKernel& first = queue.record<OClKernel>(&kernel, true, global, local).arg(source).arg(destination);
        OClKernel& second =
            queue.record<OClKernel>(&kernel, true, global, local).arg(source).arg(destination);
        pairs.emplace_back(&first, &second);
    }
    queue.flush();
    const bool complete = queue.drain();
    cvx::markCandidateTiming(0, cvx::CandidateTiming::ends);
    // A batch that failed or was cancelled may not have run: its events have no times.
    if (!complete || !queue.flushError.empty())
    {
        queue.clear();
        queue.throwIfFailed();
        return WorkRange();
    }

    WorkRange best;
    uint32_t bestTime = 2147483647u;
    for (size_t k = 0; k < pairs.size(); ++k)
    {
        const uint32_t elapsed = static_cast<uint32_t>(profiledDuration(*pairs[k].first, *pairs[k].second));
        // Strictly less, so on a tie the earlier candidate stays; the runtime's choice is first in
        // the list.
        if (elapsed < bestTime)
        {
            best = candidates[k];
            bestTime = elapsed;
        }
    }
    // The pairs point to launches recorded in the queue, so it is cleared after their times are
    // read.
    queue.clear();
    return best;
}

GaussFilterNode::GaussFilterNode(OClEnvironment& environment) : DeviceNode(environment) {}
GaussFilterNode::~GaussFilterNode() = default;

void GaussFilterNode::process()
{
    cvx::cl::Image2D* input = requireAttribute<ImageAttribute>(*this, 0, "gaussFilter").image();
    cvx::cl::Image2D* output = requireAttribute<ImageAttribute>(*this, 1, "gaussFilter").image();
    const int index = requireAttribute<ValueAttribute<int>>(*this, 2, "gaussFilter").value;
    OClQueue& queue = queueOf(*this, 3, "gaussFilter");
    // The cast turns a negative index into a large one, so one comparison refuses both -1 and 55.
    // Nothing is recorded then, and the output stays as it was.
    if (static_cast<unsigned int>(index) >= filterCount || !input || !output)
        return;
    const size_t w = input->width();
    const size_t h = input->height();
    if (w == 0 || h == 0)
        return;
    if (static_cast<int>(w) != cachedWidth || static_cast<int>(h) != cachedHeight)
    {
        // The old image is released before its charge is replaced. At four bytes per RGBA pixel,
        // 640 x 360 takes 921600 bytes. The new image is h wide and w high, because the first pass
        // writes it transposed.
        intermediate.reset();
        intermediateMemory.replace(4ull * w * h, "gaussFilter working image " + std::to_string(h) + " x " +
                                                     std::to_string(w));
        const cl_image_format format{CL_RGBA, CL_UNSIGNED_INT8};
        intermediate =
            std::make_unique<cvx::cl::Image2D>(environment.context(), CL_MEM_READ_WRITE, format, h, w);
        cachedWidth = static_cast<int>(w);
        cachedHeight = static_cast<int>(h);
    }
    cvx::cl::Kernel* kernel = gaussKernels[static_cast<size_t>(index)];
    const WorkRange& local = gaussLocalSizes[static_cast<size_t>(index)];
    queue.record<OClKernel>(kernel, false, WorkRange(w, h), launchLocal(local, w, h))
        .arg(input)
        .arg(intermediate.get());
    // Reads what the launch above writes, so it must be recorded second. Its range is swapped to h
    // x w, and the local size is checked again for that shape.
    queue.record<OClKernel>(kernel, false, WorkRange(h, w), launchLocal(local, h, w))
        .arg(intermediate.get())
        .arg(output);
}
