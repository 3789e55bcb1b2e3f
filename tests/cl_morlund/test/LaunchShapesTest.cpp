#include "tests/cl_morlund/LaunchShapes.h"

#include "tests/cl_morlund/test/ClEnvironmentFixture.h"

namespace
{

// Every kernel, global range and local range the runtime may compile a kernel for is a shape of
// its own; launches recorded again with all three the same are not.
TEST_F(MorlundEnvironmentTest, LaunchShapesTellNewShapesFromSeenOnes)
{
    environment().addQueue(false);
    cvx::cl::Program program(context(), "", {"__kernel void a(void) {} __kernel void b(void) {}"});
    cvx::cl::Kernel* a = &program.kernel("a");
    cvx::cl::Kernel* b = &program.kernel("b");
    struct Case
    {
        const char* what;
        cvx::cl::Kernel* kernel;
        WorkRange global;
        WorkRange local;
        int queue;
        bool isNew;
    };
    const Case cases[] = {
        {"first launch", a, WorkRange(64, 32), WorkRange(), 0, true},
        {"the same again", a, WorkRange(64, 32), WorkRange(), 0, false},
        {"the same on another queue", a, WorkRange(64, 32), WorkRange(), 1, false},
        {"another global size, runtime's local size", a, WorkRange(32, 64), WorkRange(), 0, true},
        {"a local size given", a, WorkRange(32, 64), WorkRange(8, 8), 0, true},
        {"another local size", a, WorkRange(32, 64), WorkRange(16, 4), 0, true},
        {"another kernel", b, WorkRange(64, 32), WorkRange(), 1, true},
    };
    LaunchShapes shapes;
    for (const Case& c : cases)
    {
        environment().queue(c.queue)->record<OClKernel>(c.kernel, false, c.global, c.local);
        EXPECT_EQ(shapes.addRecorded(environment()), c.isNew) << c.what;
        environment().queue(c.queue)->clear();
    }
    EXPECT_EQ(shapes.size(), 5u);

    // Queues holding nothing show nothing new.
    EXPECT_FALSE(shapes.addRecorded(environment()));
}

} // namespace
