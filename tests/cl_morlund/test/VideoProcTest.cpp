#include "tests/cl_morlund/VideoProc.h"

#include "tests/cl_morlund/test/ClEnvironmentFixture.h"

namespace
{

TEST(VideoProcScene, SceneSettingTakesOnlyPlainFileNames)
{
    for (const char* plain : {"tile_512.scene", "a", "A-b_c.1.scene", ".hidden"})
        EXPECT_TRUE(VideoProc::isPlainFileName(plain)) << plain;
    for (const char* other : {"", ".", "..", "../tile.scene", "a/b", "/etc/passwd", "a..b", "a\\b",
                              "tile 512", "tile\n.scene", "C:tile"})
        EXPECT_FALSE(VideoProc::isPlainFileName(other)) << other;
}

TEST_F(MorlundEnvironmentTest, AFlushErrorFailsThePassInsteadOfScoringIt)
{
    environment().addQueue(false);
    int value = 0;
    struct Harmless : QueueItem
    {
        explicit Harmless(int& value) : value(&value) {}
        void execute() override { ++*value; }
        int* value;
    };
    queue0().items.push_back(std::make_unique<Harmless>(value));
    // A launch without a global range is refused when it is enqueued.
    const char* source = "__kernel void nothing(void) {}";
    cvx::cl::Program program(context(), "", {source});
    environment().queue(1)->record<OClKernel>(&program.kernel("nothing"), false, WorkRange(), WorkRange());

    testing::internal::CaptureStdout();
    try
    {
        VideoProc::flushQueues();
        ADD_FAILURE() << "the error was not raised";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "CL_INVALID_WORK_DIMENSION");
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(value, 1) << "the other queue's work still ran";
    EXPECT_TRUE(queue0().items.empty());
    EXPECT_TRUE(environment().queue(1)->items.empty()) << "every queue is cleared";
}

} // namespace
