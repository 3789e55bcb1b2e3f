// The module's only export: the factory the host binds by the test's name.
#include "cvx/CreateTest.h"
#include "tests/cl_peskar/FaceDetectionApp.h"

extern "C" __attribute__((visibility("default"))) tfw::TestFactoryResult create_test_cl_peskar()
{
    return cvx::createTest<FaceDetectionApp>("cl_peskar");
}
