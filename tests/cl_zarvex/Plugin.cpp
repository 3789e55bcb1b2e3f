// The module's only export: the factory the host binds by the test's name.
#include "cvx/CreateTest.h"
#include "tests/cl_zarvex/RaytraceQXE.h"

extern "C" __attribute__((visibility("default"))) tfw::TestFactoryResult create_test_cl_zarvex()
{
    return cvx::createTest<RaytraceQXE>("cl_zarvex");
}
