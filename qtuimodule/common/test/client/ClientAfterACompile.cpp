// The program from its entry, as corvane_client's main runs it, for the case of a client whose quit
// hangs once its OpenCL runtime has compiled a kernel, whose compiler installs handlers of its own
// for the end signals then. At the first box the start-up shows (the network error's, without a
// server) it builds and runs a small kernel on the OpenCL runtime the client loaded, says
// "[case] built" and leaves the box unanswered, as a client waits for its user. With
// --hold-the-quit, a quit once under way never gets past its first window's close, as a quit that
// hangs: "[case] quit held" says so.
#include "qtuimodule/common/services/EndRequest.h"
#include "qtuimodule/common/start/ClientEntry.h"
#include "zu/EndSignals.h"

#include <CL/cl.h>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{

bool holdTheQuit = false;

// A kernel's first launch: the runtime compiles the program and then the kernel for its device.
bool compileAKernel()
{
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    if (clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS ||
        clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS)
        return false;
    cl_int error = CL_SUCCESS;
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
    if (error != CL_SUCCESS)
        return false;
    const char* source = "kernel void twice(global int* values) { values[get_global_id(0)] *= 2; }";
    cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
    cl_command_queue queue = clCreateCommandQueue(context, device, 0, &error);
    cl_mem values = clCreateBuffer(context, CL_MEM_READ_WRITE, 64 * sizeof(cl_int), nullptr, &error);
    bool ran = clBuildProgram(program, 1, &device, "", nullptr, nullptr) == CL_SUCCESS;
    cl_kernel kernel = ran ? clCreateKernel(program, "twice", &error) : nullptr;
    const size_t size = 64;
    ran = kernel && clSetKernelArg(kernel, 0, sizeof values, &values) == CL_SUCCESS &&
          clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &size, nullptr, 0, nullptr, nullptr) ==
              CL_SUCCESS &&
          clFinish(queue) == CL_SUCCESS;
    if (kernel)
        clReleaseKernel(kernel);
    clReleaseMemObject(values);
    clReleaseCommandQueue(queue);
    clReleaseProgram(program);
    clReleaseContext(context);
    return ran;
}

void say(const char* line)
{
    std::printf("[case] %s\n", line);
    std::fflush(stdout);
}

// Holds the quit's first close of a window until the process is ended from outside.
class QuitHolder : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && watched->isWidgetType() && QtUI::EndRequest::received())
        {
            say("quit held");
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }
        return false;
    }
};

// Each cycle's application object, as it is made.
void watchTheStart()
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer]
                     {
                         if (!QApplication::activeModalWidget())
                             return;
                         timer->stop();
                         say(compileAKernel() ? "built" : "no kernel could be built");
                     });
    timer->start(50);
    if (holdTheQuit)
        qApp->installEventFilter(new QuitHolder(qApp));
}

} // namespace

int main(int argc, char** argv)
{
    zu::blockEndSignals();
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--hold-the-quit") == 0)
            holdTheQuit = true;
    qAddPreRoutine(watchTheStart);
    return QtUI::runDesktopClient(argc, argv);
}
