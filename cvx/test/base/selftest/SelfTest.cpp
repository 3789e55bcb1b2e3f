#include "cvx/test/base/selftest/SelfTest.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/Program.h"
#include "cvx/gl/ScreenRenderer.h"
#include "cvx/media/DataFiles.h"

#include <chrono>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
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
    if (mode == "build")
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
