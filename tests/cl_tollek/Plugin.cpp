// The module's only export: the factory the host binds by the test's name.
#include "cvx/CreateTest.h"
#include "tests/cl_tollek/BitcoinApp.h"

extern "C" __attribute__((visibility("default"))) tfw::TestFactoryResult create_test_cl_tollek()
{
    return cvx::createTest<BitcoinApp>("cl_tollek");
}
