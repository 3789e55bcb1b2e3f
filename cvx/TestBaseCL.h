#pragma once

#include "cvx/cl/DeviceConfiguration.h"
#include "testfw/Descriptor.h"
#include "testfw/TestBase.h"
#include "testfw/TestResult.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace cvx
{

// Base of every OpenCL test: reads the descriptor, opens the chosen device
// configuration (one context per device), keeps one result per context and
// turns the test's outcome, errors included, into the result JSON.
class TestBaseCL : public tfw::TestBase
{
public:
    TestBaseCL() = default;
    ~TestBaseCL() override;

    bool init() override;
    void run() override;
    float progress() const override { return progressValue.load(); }

    // The test's own set-up, measured loop and clean-up.
    virtual bool appInitialize() = 0;
    virtual bool appRun() = 0;
    virtual bool appFinish() = 0;

    void createContexts();
    void deleteContexts();
    std::string deviceKey(unsigned int contextIndex, const std::string& platformVendor) const;

    tfw::Descriptor descriptor;
    std::unique_ptr<cl::ContextList> contexts;
    unsigned int contextCount = 0;
    bool multiContextSupported = false;
    std::vector<tfw::TestResult> results;
    // Written by the test thread, read by the GUI thread.
    std::atomic<float> progressValue{0.0f};
    int iterCount = -1;
    bool fastMath = true;
    bool nativeMath = false;
    bool interop = false;
    bool binary = false;
    bool dump = false;
    bool warmup = true;
    bool verify = false;
    float epsilon = 0.0f;
    std::string errorText;

    cl::Context& context(unsigned int index) const { return *(*contexts)[index]; }

private:
    void readOptions();
    void describeContext(unsigned int index);
    bool initContexts();
    void failAll(const std::string& text);
    void finishAfterInitFailure(const std::string& text);
    void writeResults() { resultText = tfw::writeTestResultList(results, false); }
};

} // namespace cvx
