// One process of the build race test (ProgramBuildRaceTest.cpp): opens the machine's first
// configuration, writes "ready" on a line to standard output, waits for a line on standard input,
// then builds one program as many times as its first argument says and runs its kernel once at one
// launch shape. Its second argument, when given, picks one of several programs: their filler kernels
// differ. Exit status 0 when every step worked and the kernel's output is right.
#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Many kernels, so the program takes a while to compile and its program.bc is large: the longer
// PoCL takes to replace the file, the wider the gap another process can fall into.
std::string raceSource(int variant)
{
    std::string source = "kernel void twice(global const float* in, global float* out)\n"
                         "{ size_t i = get_global_id(0); out[i] = 2.0f * in[i]; }\n";
    for (int k = 0; k < 48; ++k)
    {
        const std::string n = std::to_string(k);
        source += "kernel void filler" + n +
                  "(global const float* in, global float* out)\n"
                  "{ size_t i = get_global_id(0); float x = in[i] + " +
                  n + "." + std::to_string(variant) +
                  "f;\n"
                  "  for (int j = 0; j < " +
                  std::to_string(3 + k % 4) +
                  "; ++j)\n"
                  "    x = sin(x) * cos(x) + exp(-x * x) + sqrt(fabs(x) + " +
                  n +
                  ".5f);\n"
                  "  out[i] = x; }\n";
    }
    return source;
}

void waitForStart()
{
    const char ready[] = "ready\n";
    if (write(STDOUT_FILENO, ready, sizeof ready - 1) != sizeof ready - 1)
        std::exit(3);
    char heard;
    while (read(STDIN_FILENO, &heard, 1) > 0 && heard != '\n')
    {
    }
}

bool runTwice(cvx::cl::Context& context, const cvx::cl::Program& program)
{
    constexpr size_t count = 1024;
    std::vector<float> input(count), output(count, 0.0f);
    for (size_t i = 0; i < count; ++i)
        input[i] = float(i);
    cvx::cl::Buffer in(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, count * sizeof(float), input.data());
    cvx::cl::Buffer out(context, CL_MEM_WRITE_ONLY, count * sizeof(float));
    cvx::cl::CommandQueue queue(context, context.device(0));
    const cvx::cl::Kernel& kernel = program.kernel("twice");
    cvx::cl::KernelArgs(kernel).arg(&in).arg(&out);
    CVX_CL_CHECK(queue.enqueueNDRange(kernel, cvx::cl::NDRange(count), cvx::cl::NDRange(16)));
    CVX_CL_CHECK(clEnqueueReadBuffer(queue.handle(), out.handle(), CL_TRUE, 0, count * sizeof(float),
                                     output.data(), 0, nullptr, nullptr));
    for (size_t i = 0; i < count; ++i)
        if (output[i] != 2.0f * input[i])
            return false;
    return true;
}

int buildAndRun(int builds, int variant)
{
    const auto contexts = cvx::cl::createContexts(0, false, false, false);
    if (!contexts || contexts->empty())
        return 4;
    cvx::cl::Context& context = *contexts->front();
    context.create();
    const std::vector<std::string> sources{raceSource(variant)};
    waitForStart();
    std::unique_ptr<cvx::cl::Program> program;
    for (int i = 0; i < builds; ++i)
        program = std::make_unique<cvx::cl::Program>(context, "", sources);
    return runTwice(context, *program) ? 0 : 5;
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        return buildAndRun(argc > 1 ? std::atoi(argv[1]) : 1, argc > 2 ? std::atoi(argv[2]) : 0);
    }
    catch (const cvx::cl::Exception& e)
    {
        std::fprintf(stderr, "OpenCL: %s\n", e.what());
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
