#include "cvx/test/base/selftest/SelfTest.h"
#include "testfw/TestResult.h"
#include "zu/Json.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>

namespace
{

// Runs SelfTest through init and run as the host does, without graphics.
struct SelfRun
{
    explicit SelfRun(const std::string& rawConfig, int configIndex = 0)
    {
        std::string text =
            "{\"version\": 1, \"test_id\": \"cl_selftest\", \"factory_method\": \"cl_selftest\", "
            "\"env\": {\"read_path\": \"/nonexistent/read/\", \"write_path\": \"/tmp/\", "
            "\"compute\": {\"type\": \"CL\", \"config_index\": " +
            std::to_string(configIndex) + "}}, \"raw_config\": " + rawConfig + "}";
        test.setConfig(text);
    }

    void go()
    {
        initOk = test.init();
        if (initOk)
            test.run();
        std::string error;
        ASSERT_TRUE(tfw::parseTestResultList(test.result(), results, &error)) << error << "\n"
                                                                              << test.result();
    }

    SelfTest test;
    bool initOk = false;
    std::vector<tfw::TestResult> results;
};

TEST(TestBaseCL, BeforeInitThereAreNoContextsToReach)
{
    SelfTest test;
    EXPECT_TRUE(test.contexts().empty());
    EXPECT_EQ(0u, test.contextCount());
    EXPECT_THROW(test.context(0), std::out_of_range);
    EXPECT_TRUE(test.results().empty());
    EXPECT_EQ(0.0f, test.progress());
}

TEST(TestBaseCL, DefaultsWhenRawConfigIsNull)
{
    SelfRun r("null");
    r.go();
    EXPECT_TRUE(r.initOk);
    EXPECT_EQ(-1, r.test.iterCount());
    EXPECT_TRUE(r.test.warmup());
    EXPECT_TRUE(r.test.fastMath());
    EXPECT_FALSE(r.test.nativeMath() || r.test.interop() || r.test.binary() || r.test.dump() ||
                 r.test.verify());
    EXPECT_EQ(0.0f, r.test.epsilon());
    EXPECT_EQ("/nonexistent/read/", r.test.runContext().readFolder().path());
}

TEST(TestBaseCL, SwitchesReachTheTest)
{
    SelfRun r(R"({"itercount": 12.7, "warmup": false, "fastmath": false, "nativemath": true, "epsilon": 0.25,
             "dump": true, "verify": true, "binary": true})");
    r.go();
    EXPECT_EQ(12, r.test.iterCount());
    EXPECT_FALSE(r.test.warmup());
    EXPECT_FALSE(r.test.fastMath());
    EXPECT_TRUE(r.test.nativeMath() && r.test.dump() && r.test.verify() && r.test.binary());
    EXPECT_EQ(0.25f, r.test.epsilon());
    ASSERT_EQ(1u, r.results.size());
    EXPECT_EQ(12, r.results[0].compute_result.iteration_count);
}

TEST(TestBaseCL, OptionsOfTheWrongKindKeepTheirDefaults)
{
    SelfRun r(R"({"itercount": "5", "fastmath": 0})");
    r.go();
    EXPECT_EQ(-1, r.test.iterCount());
    EXPECT_TRUE(r.test.fastMath());
}

TEST(TestBaseCL, OkRunDescribesTheDeviceAndKeepsTheScore)
{
    SelfRun r(R"({"mode": "ok"})");
    r.go();
    ASSERT_EQ(1u, r.results.size());
    const tfw::TestResult& result = r.results[0];
    EXPECT_EQ(tfw::TestResult::OK, result.status);
    EXPECT_EQ(42.0, result.score);
    EXPECT_EQ("points", result.unit);
    EXPECT_EQ("cl_selftest", result.test_id);
    EXPECT_EQ("CPU", result.compute_result.device_type);
    EXPECT_FALSE(result.compute_result.device_name.empty());
    EXPECT_EQ(0, result.compute_result.configId);
    EXPECT_EQ(1.0f, r.test.progress());
    EXPECT_EQ(1, r.test.finishCalls);
    EXPECT_EQ("_CPU", r.test.context(0).deviceKey.substr(r.test.context(0).deviceKey.find('_')));
}

TEST(TestBaseCL, CpuDeviceSwitchesInteropOff)
{
    SelfRun r(R"({"interop": true})");
    r.go();
    EXPECT_FALSE(r.test.interop());
    EXPECT_FALSE(r.test.context(0).interop);
}

struct FailureCase
{
    const char* mode;
    bool initOk;
    tfw::TestResult::Status status;
    const char* errorStart;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.mode;
}

class TestBaseCLFailures : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(TestBaseCLFailures, BecomeResultsNeverExceptions)
{
    const FailureCase& c = GetParam();
    SelfRun r(std::string("{\"mode\": \"") + c.mode + "\"}");
    r.go();
    EXPECT_EQ(c.initOk, r.initOk);
    ASSERT_EQ(1u, r.results.size());
    EXPECT_EQ(c.status, r.results[0].status);
    EXPECT_EQ(0u, r.results[0].error_string.find(c.errorStart)) << r.results[0].error_string;
    EXPECT_EQ(1, r.test.finishCalls) << "appFinish runs once after a failure";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TestBaseCLFailures,
    ::testing::Values(
        FailureCase{"cl_error", true, tfw::TestResult::FAILED, "CL_INVALID_BUFFER_SIZE"},
        FailureCase{"std_error", true, tfw::TestResult::FAILED, "plain failure"},
        FailureCase{"missing_file", false, tfw::TestResult::FAILED, "File not found: /nonexistent/read/"},
        FailureCase{"init_cl_error", false, tfw::TestResult::FAILED, "CL_BUILD_PROGRAM_FAILURE"},
        FailureCase{"nan_score", true, tfw::TestResult::FAILED, "Invalid score"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.mode); });

TEST(TestBaseCL, CancelGivesCancelledResults)
{
    SelfRun r(R"({"mode": "loop"})");
    ASSERT_TRUE(r.test.init());
    std::thread runner([&] { r.test.run(); });
    while (r.test.progress() < 0.5f)
        std::this_thread::yield();
    r.test.cancelled = true;
    r.test.cancel();
    runner.join();
    ASSERT_TRUE(tfw::parseTestResultList(r.test.result(), r.results, nullptr));
    ASSERT_EQ(1u, r.results.size());
    EXPECT_EQ(tfw::TestResult::CANCELLED, r.results[0].status);
    EXPECT_EQ("Test cancelled", r.results[0].error_string);
}

TEST(TestBaseCL, MissingConfigurationGivesAnEmptyList)
{
    SelfRun r("null", 999);
    r.go();
    EXPECT_FALSE(r.initOk);
    EXPECT_TRUE(r.results.empty());
    EXPECT_EQ(0, r.test.initializeCalls);
}

} // namespace
