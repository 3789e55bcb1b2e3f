// A plug-in for the runner tests that works as a real one does, without OpenCL: it reads its
// descriptor, shows itercount frames on the graphics context the host hands over and reports one
// result. Its factory is named by the build, as FakePlugin.cpp's.
#include "testfw/Descriptor.h"
#include "testfw/TestBase.h"
#include "testfw/TestFactoryResult.h"
#include "testfw/TestResult.h"

namespace
{

class DrawingTest : public tfw::TestBase
{
public:
    bool init() override
    {
        std::string error;
        return tfw::parseDescriptor(config(), descriptor, &error) && gfxContext && gfxContext->makeCurrent();
    }

    void run() override
    {
        const int frames = static_cast<int>(descriptor.rawConfigNumber("itercount", 1));
        int shown = 0;
        while (shown < frames && !cancelled && gfxContext->swapBuffers())
            ++shown;
        tfw::TestResult result;
        result.test_id = descriptor.test_id;
        result.unit = "status";
        if (shown == frames)
            result.setScore(1.0);
        else
            result.setStatus(cancelled ? tfw::TestResult::CANCELLED : tfw::TestResult::FAILED);
        resultText = tfw::writeTestResultList({result}, false);
    }

private:
    tfw::Descriptor descriptor;
};

} // namespace

extern "C" __attribute__((visibility("default"))) tfw::TestFactoryResult FAKE_FACTORY()
{
    tfw::TestFactoryResult result;
    result.test = new DrawingTest;
    result.test->setName(FAKE_NAME);
    result.apiVersion = FAKE_VERSION;
    return result;
}
