// The module's only export: the factory the host binds by the test's name.
#include "cvx/CreateTest.h"
#include "tests/cl_driftel/TVL1App.h"

extern "C" __attribute__((visibility("default"))) tfw::TestFactoryResult create_test_cl_driftel()
{
    return cvx::createTest<TVL1App>("cl_driftel");
}
