// The module's only export: the factory the host binds by the test's name.
#include "DiagApp.h"
#include "cvx/CreateTest.h"

extern "C" __attribute__((visibility("default"))) tfw::TestFactoryResult create_test_cl_vesk()
{
    return cvx::createTest<DiagApp>("cl_vesk");
}
