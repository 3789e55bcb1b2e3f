// The module's only export: the factory the host binds by the test's name.
#include "cvx/CreateTest.h"
#include "tests/cl_vesk/DiagApp.h"

extern "C" __attribute__((visibility("default"))) tfw::TestFactoryResult create_test_cl_vesk()
{
    return cvx::createTest<DiagApp>("cl_vesk");
}
