// The module's only export: the factory the host binds by the test's name.
#include "RaytraceQXE.h"
#include "cvx/CreateTest.h"

extern "C" __attribute__((visibility("default"))) tfw::TestFactoryResult create_test_cl_zarvex()
{
    return cvx::createTest<RaytraceQXE>("cl_zarvex");
}
