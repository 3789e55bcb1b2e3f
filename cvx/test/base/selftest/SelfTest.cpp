#include "cvx/test/base/selftest/SelfTest.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/Program.h"
#include "cvx/gl/ScreenRenderer.h"
#include "cvx/media/DataFiles.h"
#include "testfw/TestQuestion.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
void drawFrame(QXE::RunContext& run, GraphicsContext* gfx)
{
    cvx::gl::ScreenRenderer renderer;
    renderer.init(run, 64, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    std::vector<unsigned char> pixels(64 * 32 * 4, 200);
    renderer.updateTile(0, 0, pixels.data());
    renderer.render(640, 360);
    gfx->swapBuffers();
}
// Writes a file into the kernel cache folder until its disk takes no more.
void fillCacheDisk()
{
    const char* cache = std::getenv("POCL_CACHE_DIR");
    const std::string filler = std::string(cache ? cache : ".") + "/filler";
    const int file = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        throw std::runtime_error("cannot make " + filler);
    const std::vector<char> block(64 << 10, 'x');
    while (::write(file, block.data(), block.size()) > 0)
    {
    }
    const int full = errno;
    ::close(file);
    if (full != ENOSPC)
        throw std::runtime_error("cannot fill the disk of " + filler);
}

// As a disk too full does for every file: a write past 4 KB fails (EFBIG) instead of ending the
// process.
void limitFileSize()
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit files{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &files) != 0)
        throw std::runtime_error("cannot limit the file size");
}

// The step of its preparation the test tells the host: "step number name", or "none".
std::string stepTold(cvx::TestBaseCL& test)
{
    tfw::PreparationQuestion::Answer answer;
    const tfw::PreparationQuestion asked{{tfw::TestQuestion::PreparationStep}, &answer};
    if (!test.handleObject(&asked))
        return "none";
    return std::to_string(answer.step) + " " + std::to_string(answer.number) + " " + answer.name;
}

// The program's kernel, once in a shape of one work-item per group, after the fill once again in
// that shape, then in a new one (two per group); the score counts the launches that went out, and
// told has the step the test tells after each.
void launchAroundAFill(cvx::TestBaseCL& test, cvx::cl::Kernel& kernel, const std::string& fill,
                       double& launches, std::vector<std::string>& told)
{
    cvx::cl::Buffer values(test.context(0), CL_MEM_READ_WRITE, 4 * sizeof(int));
    cvx::cl::CommandQueue queue(test.context(0), test.context(0).device());
    CVX_CL_CHECK(cvx::cl::KernelArgs(kernel).arg(&values).error());
    launches = 0;
    const auto launch = [&](size_t local)
    {
        CVX_CL_CHECK(queue.enqueueNDRange(kernel, cvx::cl::NDRange(4), cvx::cl::NDRange(local)));
        CVX_CL_CHECK(queue.finish());
        ++launches;
        told.push_back(stepTold(test));
    };
    launch(1);
    if (fill == "disk")
        fillCacheDisk();
    else if (fill == "limit")
        limitFileSize();
    launch(1);
    launch(2);
}

} // namespace

std::string selfTestConfig(const std::string& rawConfig, int configIndex)
{
    return "{\"version\": 1, \"test_id\": \"cl_selftest\", \"factory_method\": \"cl_selftest\", "
           "\"env\": {\"read_path\": \"/nonexistent/read/\", \"write_path\": \"/tmp/\", "
           "\"compute\": {\"type\": \"CL\", \"config_index\": " +
           std::to_string(configIndex) + "}}, \"raw_config\": " + rawConfig + "}";
}

SelfTest::SelfTest() = default;
SelfTest::~SelfTest() = default;

bool SelfTest::appInitialize()
{
    ++initializeCalls;
    mode = descriptor().raw_config["mode"].string("ok");
    if (mode == "init_cl_error")
        CVX_CL_CHECK(CL_BUILD_PROGRAM_FAILURE);
    if (mode == "missing_file")
        cvx::readDataFile(runContext(), runContext().readFolder(), "no/such/file.cl", "a kernel");
    if (mode == "build" || mode == "launch")
        program = std::make_unique<cvx::cl::Program>(
            context(0), "", std::vector<std::string>{"kernel void twice(global int* v) { v[0] *= 2; }"});
    return true;
}

bool SelfTest::appRun()
{
    ++runCalls;
    if (mode == "over_release")
        runContext().budget().release(1);
    if (mode == "cl_error")
    {
        // A zero-sized buffer is refused by every OpenCL runtime.
        cvx::cl::Buffer buffer(context(0), CL_MEM_READ_WRITE, 0);
    }
    if (mode == "std_error")
        throw std::runtime_error("plain failure");
    if (mode == "loop")
    {
        while (!cancelled)
        {
            setProgress(0.5f);
            // The pause stands for the test's work between two looks at the flag.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    if (mode == "ok" && gfxContext)
        drawFrame(runContext(), gfxContext);
    if (mode == "launch")
        launchAroundAFill(*this, program->kernel("twice"), descriptor().raw_config["fill"].string(""),
                          contextResult(0).score, stepsToldAfterLaunches);
    for (unsigned int i = 0; i < contextCount(); ++i)
    {
        tfw::TestResult& r = contextResult(i);
        r.score = mode == "nan_score" ? std::numeric_limits<double>::quiet_NaN() : 42.0;
        r.unit = "points";
        r.compute_result.iteration_count = iterCount();
    }
    setProgress(1.0f);
    return true;
}

bool SelfTest::appFinish()
{
    ++finishCalls;
    program.reset();
    return true;
}
