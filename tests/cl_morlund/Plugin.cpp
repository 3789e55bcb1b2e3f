// The plug-in's one export.
#include "VideoProc.h"
#include "cvx/CreateTest.h"

extern "C" __attribute__((visibility("default"))) tfw::TestFactoryResult create_test_cl_morlund()
{
    return cvx::createTest<VideoProc>("cl_morlund");
}
