/*
 * Looks for a configuration of two contexts, then starts SelfTest on it and expects a refusal:
 * init fails before the test's own set-up, yet the result list still holds one incompatible entry
 * per device.
 */
#include "cvx/cl/DeviceConfiguration.h"
#include "cvx/test/base/selftest/SelfTest.h"
#include "testfw/TestResult.h"

#include <gtest/gtest.h>

namespace
{

// Runs with two identical PoCL devices, which form one configuration of two contexts.
TEST(TestBaseCLMultiContext, TestWithoutSupportIsIncompatible)
{
    int index = -1;
    // A match ends the search through the loop condition; index stays -1 when none is found, and
    // the assertion below then stops the test.
    for (int i = 0; i < 16 && index < 0; ++i)
    {
        auto contexts = cvx::cl::createContexts(i, true, false, false);
        if (!contexts)
            break;
        if (contexts->size() == 2)
            index = i;
    }
    ASSERT_GE(index, 0) << "no configuration of two devices; run with POCL_DEVICES=\"pthread pthread\"";

    SelfTest test;
    test.setConfig("{\"version\": 1, \"test_id\": \"cl_selftest\", \"factory_method\": \"cl_selftest\", "
                   "\"env\": {\"compute\": {\"type\": \"CL\", \"config_index\": " +
                   std::to_string(index) + "}}}");
    EXPECT_FALSE(test.init());
    // appInitialize counts its calls, so 0 shows the refusal came before it.
    EXPECT_EQ(0, test.initializeCalls);
    std::vector<tfw::TestResult> results;
    ASSERT_TRUE(tfw::parseTestResultList(test.result(), results, nullptr));
    ASSERT_EQ(2u, results.size());
    for (const tfw::TestResult& r : results)
    {
        EXPECT_EQ(tfw::TestResult::INCOMPATIBLE, r.status);
        EXPECT_EQ("STATUS_NO_MULTICONTEXT_SUPPORT", r.error_string);
        EXPECT_EQ(0.0, r.score);
    }
    EXPECT_EQ(0, results[0].compute_result.deviceId);
    EXPECT_EQ(1, results[1].compute_result.deviceId);
}

} // namespace
