/*
 * Exports one unmangled factory function that gives its caller a new SelfTest.
 */
#include "cvx/test/base/selftest/SelfTest.h"
#include "testfw/TestFactoryResult.h"

extern "C" __attribute__((visibility("default"))) tfw::TestFactoryResult create_test_cl_selftest()
{
    return {new SelfTest, tfw::TEST_API_VERSION};
}
