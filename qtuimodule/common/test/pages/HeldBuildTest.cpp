/*
 * Provides a test whose init() blocks on a condition variable while held is set, so a case can
 * keep its preparation under way as long as it needs. While init() blocks, handleObject() answers
 * preparation questions through building(); run() can give a result once letGo() has released the
 * wait. Both flags are shared between threads and are touched only under guard.
 */
#include "qtuimodule/common/test/pages/HeldBuildTest.h"

#include "testfw/TestBase.h"
#include "testfw/TestFactoryResult.h"
#include "testfw/TestQuestion.h"
#include "testfw/TestResult.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace heldbuild
{

namespace
{

std::mutex guard;
std::condition_variable ended;
bool held = false;
bool underWay = false;

// Reports its build as a plug-in's run context does, and ends it only when the case lets it go.
class HeldBuildTest : public tfw::TestBase
{
public:
    bool init() override
    {
        std::unique_lock<std::mutex> lock(guard);
        underWay = true;
        // The wait gives guard up while it blocks, so building() can see underWay. If held is
        // already false it returns without unlocking, and building() never sees true.
        ended.wait(lock, [] { return !held; });
        underWay = false;
        return true;
    }

    void run() override
    {
        tfw::TestResult result;
        result.test_id = "cl_tollek";
        result.unit = "mhash/sec";
        // The wait in init() looks at held alone, so a cancel made during the build takes effect
        // only here.
        if (cancelled)
            result.setStatus(tfw::TestResult::CANCELLED);
        else
            result.setScore(1.0);
        resultText = tfw::writeTestResultList({result}, false);
    }

    bool handleObject(const void* object) override
    {
        const auto* question = static_cast<const tfw::TestQuestion*>(object);
        // building() locks guard itself, so it must not be called with guard held. Returning false
        // leaves the answer untouched.
        if (question->kind != tfw::TestQuestion::PreparationStep || !building())
            return false;
        tfw::PreparationQuestion::Answer* answer =
            static_cast<const tfw::PreparationQuestion*>(object)->answer;
        answer->step = tfw::PreparationQuestion::Answer::ProgramBuild;
        answer->number = 1;
        std::strcpy(answer->name, "held.cl");
        return true;
    }
};

} // namespace

void hold()
{
    const std::lock_guard<std::mutex> lock(guard);
    held = true;
}

void letGo()
{
    {
        const std::lock_guard<std::mutex> lock(guard);
        held = false;
    }
    ended.notify_all();
}

bool building()
{
    const std::lock_guard<std::mutex> lock(guard);
    return underWay;
}

} // namespace heldbuild

// C linkage keeps the name unmangled, and the attributes keep the symbol exported though nothing
// here calls it, so it can be looked up by name.
extern "C" __attribute__((visibility("default"), used)) tfw::TestFactoryResult create_test_held_build()
{
    tfw::TestFactoryResult result;
    result.test = new heldbuild::HeldBuildTest;
    result.test->setName("held_build");
    result.apiVersion = tfw::TEST_API_VERSION;
    return result;
}
