// A plug-in for the host's binding and runner tests; what its factory answers is
// fixed at build time.
#include "testfw/TestBase.h"
#include "testfw/TestFactoryResult.h"

namespace
{

class FakeTest : public tfw::TestBase
{
public:
    bool init() override { return FAKE_INIT_RESULT; }
    void run() override { resultText = "{\"results\": []}"; }
};

} // namespace

extern "C" __attribute__((visibility("default"))) tfw::TestFactoryResult FAKE_FACTORY()
{
    tfw::TestFactoryResult result;
    if (FAKE_HAS_TEST)
    {
        result.test = new FakeTest;
        result.test->setName(FAKE_NAME);
    }
    result.apiVersion = FAKE_VERSION;
    return result;
}
