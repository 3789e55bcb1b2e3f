#pragma once

#include "cvx/cl/DeviceConfiguration.h"
#include "engine/files/RunContext.h"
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
    // Answers a tfw::TestQuestion from any thread: whether the run waits for another process's
    // build, and the step of its preparation under way (tfw::PreparationQuestion).
    bool handleObject(const void* object) override;
    float progress() const override { return progress_.load(); }

    // The test's own set-up, measured loop and clean-up.
    virtual bool appInitialize() = 0;
    virtual bool appRun() = 0;
    virtual bool appFinish() = 0;

    void createContexts();
    void deleteContexts();
    std::string deviceKey(unsigned int contextIndex, const std::string& platformVendor) const;

    const tfw::Descriptor& descriptor() const { return descriptor_; }
    // The run's context, made by init: the descriptor's read and write folders, the cancelled
    // flag, the memory budget (bound by the smallest device's memory once the contexts exist) and
    // the allowance of the run's log. Every reader and writer of the test's data is handed it.
    QXE::RunContext& runContext() const { return *run_; }
    // The configuration's contexts; empty before init has listed them.
    const cl::ContextList& contexts() const;
    unsigned int contextCount() const { return contextCount_; }
    cl::Context& context(unsigned int index) const { return *contexts().at(index); }
    bool multiContextSupported() const { return multiContextSupported_; }
    // One record per context, in context order, once init has described the devices.
    const std::vector<tfw::TestResult>& results() const { return results_; }
    const std::string& errorText() const { return errorText_; }

    // The run options, as init read them from raw_config.
    int iterCount() const { return iterCount_; }
    bool fastMath() const { return fastMath_; }
    bool nativeMath() const { return nativeMath_; }
    // Off after init for a CPU device, which shares nothing with OpenGL.
    bool interop() const { return interop_; }
    bool binary() const { return binary_; }
    bool dump() const { return dump_; }
    bool warmup() const { return warmup_; }
    bool verify() const { return verify_; }
    float epsilon() const { return epsilon_; }

    // Set by the test and its loop while running, read by the GUI thread.
    void setProgress(float value) { progress_.store(value); }

protected:
    // A test that runs on several contexts at once says so in its constructor.
    void setMultiContextSupported(bool supported) { multiContextSupported_ = supported; }
    // Where the test writes its measurements for the context of that index.
    tfw::TestResult& contextResult(unsigned int index) { return results_.at(index); }

private:
    void readOptions();
    void describeContext(unsigned int index);
    // Ends the step of opening the device once the contexts are made, before the test's set-up.
    bool initContexts(QXE::PreparationScope& opening);
    void failAll(const std::string& text);
    void finishAfterInitFailure(const std::string& text);
    void writeResults() { resultText = tfw::writeTestResultList(results_, false); }

    void boundBudgetByDevices();

    tfw::Descriptor descriptor_;
    std::unique_ptr<QXE::RunContext> run_;
    // The run as the host's questions reach it from another thread while init makes it.
    std::atomic<const QXE::RunContext*> askedRun_{nullptr};
    std::unique_ptr<cl::ContextList> contexts_;
    unsigned int contextCount_ = 0;
    bool multiContextSupported_ = false;
    std::vector<tfw::TestResult> results_;
    std::atomic<float> progress_{0.0f};
    int iterCount_ = -1;
    bool fastMath_ = true;
    bool nativeMath_ = false;
    bool interop_ = false;
    bool binary_ = false;
    bool dump_ = false;
    bool warmup_ = true;
    bool verify_ = false;
    float epsilon_ = 0.0f;
    std::string errorText_;
    // The cancel stopped appInitialize: what it set up is not there to run.
    bool setUpCancelled_ = false;
};

} // namespace cvx
