// The plug-in's one export.
#include "cvx/CreateTest.h"
#include "tests/cl_morlund/VideoProc.h"

// Hands the loader a factory result for VideoProc; C linkage keeps the symbol unmangled.
extern "C" __attribute__((visibility("default"))) tfw::TestFactoryResult create_test_cl_morlund()
{
    return cvx::createTest<VideoProc>("cl_morlund");
}
