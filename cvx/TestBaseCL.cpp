/*
 * Carries an OpenCL test from its descriptor to its result list. init makes the run, lists the
 * contexts, describes each device into one result record, creates the contexts and calls the
 * test's own set-up; run then calls the measured part and the clean-up and settles each record's
 * status. Test code called on this path goes through guarded, which turns exceptions into an error
 * text and lets a cancel pass as no error. Questions from other threads reach the run through an
 * atomic pointer, apart from the owning one.
 */
#include "cvx/TestBaseCL.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/DeviceQuery.h"
#include "cvx/cl/Program.h"
#include "testfw/TestQuestion.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <sstream>

namespace cvx
{

namespace
{
void info(const std::string& text)
{
    zu::log::report(zu::log::sinks(), zu::log::INFO, text.c_str());
}

// The pattern takes two %s, the context's index first and the value second.
void logContext(unsigned int index, const char* pattern, const std::string& value)
{
    info(zu::Formatter(pattern).format(index, value));
}

tfw::PreparationQuestion::Answer::Step answerStep(QXE::PreparationStep::Kind kind)
{
    using Kind = QXE::PreparationStep::Kind;
    using Answer = tfw::PreparationQuestion::Answer;
    switch (kind)
    {
    case Kind::PROGRAM_BUILD:
        return Answer::ProgramBuild;
    case Kind::KERNEL_COMPILE:
        return Answer::KernelCompile;
    case Kind::DEVICE_OPEN:
        return Answer::DeviceOpen;
    case Kind::DATA_LOAD:
        return Answer::DataLoad;
    case Kind::WARM_UP:
        return Answer::WarmUp;
    case Kind::NONE:
        // NONE leaves the switch and shares the final return with any value outside the
        // enumeration.
        break;
    }
    return Answer::None;
}

// The step under way, none when none is: a step that has ended is never told.
bool answerPreparationStep(const QXE::RunContext& run, tfw::PreparationQuestion::Answer* answer)
{
    // One copy is taken, so that kind, number and name all describe the same step.
    const QXE::PreparationStep step = run.preparationStep();
    if (!answer || step.kind == QXE::PreparationStep::Kind::NONE)
        return false;
    answer->step = answerStep(step.kind);
    answer->number = step.number;
    // Cuts a long name to leave room for the terminator: with a 32-byte array, a name of 40
    // characters keeps its first 31.
    const size_t length = std::min(step.name.size(), sizeof answer->name - 1);
    std::copy_n(step.name.data(), length, answer->name);
    answer->name[length] = '\0';
    return true;
}

// Runs one step of the test and turns whatever it throws into an error text. A step stopped by
// its run's cancel is no error: the result says the test was cancelled. Nothing a test throws may
// reach the host.
template <typename Step> bool guarded(Step&& step, std::string& errorText)
{
    try
    {
        step();
        return true;
    }
    catch (const QXE::RunStop& stop)
    {
        // A cancelled step counts as success here although it did not finish. A caller that needs
        // to tell the two apart must set a flag as the step's last action, as init does.
        if (stop.end == QXE::RunEnd::Cancelled)
            return true;
        errorText = stop.text;
    }
    catch (...)
    {
        // Called inside the handler because the exception is only current there.
        errorText = cl::currentExceptionText();
    }
    return false;
}
} // namespace

// Contexts hold a raw pointer to the run, so they are released here, while run_ is still alive.
TestBaseCL::~TestBaseCL()
{
    deleteContexts();
}

const cl::ContextList& TestBaseCL::contexts() const
{
    // Stands in until init has listed the contexts, so callers get an empty list instead of a null
    // dereference.
    static const cl::ContextList none;
    return contexts_ ? *contexts_ : none;
}

// Releases every context and then the list itself. A second call finds no list and does nothing,
// so a test may call this before the destructor does.
void TestBaseCL::deleteContexts()
{
    if (!contexts_)
        return;
    for (auto& c : *contexts_)
        c.reset();
    contexts_->clear();
    contexts_.reset();
}

// Needs contexts_ to be set, since it is dereferenced unchecked; initContexts gets here only after
// init has counted at least one context.
void TestBaseCL::createContexts()
{
    for (auto& c : *contexts_)
    {
        // The run is attached first, so that create() already finds it in the context.
        c->run = run_.get();
        c->create();
    }
}

// Must follow parseDescriptor, which fills the descriptor, and precede cl::createContexts, which
// is handed the fast-math, native-math and interop choices read here. Each call passes in the
// member's present value; on a first init the iteration count goes in as -1.
void TestBaseCL::readOptions()
{
    iterCount_ = static_cast<int>(descriptor_.rawConfigNumber("itercount", iterCount_));
    warmup_ = descriptor_.rawConfigBool("warmup", warmup_);
    dump_ = descriptor_.rawConfigBool("dump", dump_);
    verify_ = descriptor_.rawConfigBool("verify", verify_);
    epsilon_ = static_cast<float>(descriptor_.rawConfigNumber("epsilon", epsilon_));
    fastMath_ = descriptor_.rawConfigBool("fastmath", fastMath_);
    nativeMath_ = descriptor_.rawConfigBool("nativemath", nativeMath_);
    interop_ = descriptor_.rawConfigBool("interop", interop_);
    binary_ = descriptor_.rawConfigBool("binary", binary_);
}

// Logs the platform and device, fills in the context's capability flags and device key, and
// appends the result record for this context. It runs before create(), so it relies only on the
// platform and device ids. Calls must go through the indexes in order from 0, because the record's
// position is its only link to the index.
void TestBaseCL::describeContext(unsigned int index)
{
    cl::Context& ctx = context(index);
    const cl_platform_id platform = ctx.platform();
    const cl_device_id device = ctx.device();

    const std::string platformVendor = cl::getPlatformInfoString(platform, CL_PLATFORM_VENDOR);
    const std::string platformName = cl::getPlatformInfoString(platform, CL_PLATFORM_NAME);
    const std::string platformVersion = cl::getPlatformInfoString(platform, CL_PLATFORM_VERSION);
    const std::string platformProfile = cl::getPlatformInfoString(platform, CL_PLATFORM_PROFILE);
    // OpenCL reports either FULL_PROFILE or EMBEDDED_PROFILE, so an exact comparison is enough.
    ctx.fullProfile = platformProfile == "FULL_PROFILE";

    const std::string deviceVendor = cl::getDeviceInfoString(device, CL_DEVICE_VENDOR);
    const std::string deviceName = cl::getDeviceInfoString(device, CL_DEVICE_NAME);
    const std::string deviceVersion = cl::getDeviceInfoString(device, CL_DEVICE_VERSION);
    const std::string driverVersion = cl::getDeviceInfoString(device, CL_DRIVER_VERSION);
    const std::string extensions = cl::getDeviceInfoString(device, CL_DEVICE_EXTENSIONS);

    logContext(index, "[ctx%s] CL_PLATFORM_VENDOR: %s", platformVendor);
    logContext(index, "[ctx%s] CL_PLATFORM_NAME: %s", platformName);
    logContext(index, "[ctx%s] CL_PLATFORM_VERSION: %s", platformVersion);
    logContext(index, "[ctx%s] CL_PLATFORM_PROFILE: %s", platformProfile);
    logContext(index, "[ctx%s] CL_DEVICE_NAME: %s", deviceName);
    logContext(index, "[ctx%s] CL_DEVICE_VERSION: %s", deviceVersion);
    logContext(index, "[ctx%s] CL_DRIVER_VERSION: %s", driverVersion);

    const cl_uint computeUnits = cl::getDeviceInfoUInt(device, CL_DEVICE_MAX_COMPUTE_UNITS);
    const cl_uint clock = cl::getDeviceInfoUInt(device, CL_DEVICE_MAX_CLOCK_FREQUENCY);
    const cl_ulong localMemory = cl::getDeviceInfoULong(device, CL_DEVICE_LOCAL_MEM_SIZE);
    info(zu::Formatter("[ctx%s] CL_DEVICE_MAX_COMPUTE_UNITS: %s").format(index, computeUnits));
    info(zu::Formatter("[ctx%s] CL_DEVICE_MAX_CLOCK_FREQUENCY: %s").format(index, clock));
    // Whole kbytes, rounded down: 32768 bytes print as 32.
    info(zu::Formatter("[ctx%s] CL_DEVICE_LOCAL_MEM_SIZE: %s kbyte")
             .format(index, static_cast<unsigned long long>(localMemory / 1024)));

    // The key is built from the platform's vendor, not the device's, which goes only into the
    // result record.
    ctx.deviceKey = deviceKey(index, platformVendor);

    // The extensions come as one space-separated string. Reading it word by word skips repeated
    // and trailing spaces, and sorting makes the log's order independent of the driver's.
    std::istringstream words(extensions);
    std::vector<std::string> sorted{std::istream_iterator<std::string>(words),
                                    std::istream_iterator<std::string>()};
    std::sort(sorted.begin(), sorted.end());
    const bool cpu = cl::isCpuDevice(device);
    for (const std::string& word : sorted)
    {
        logContext(index, "[ctx%s] CL_DEVICE_EXTENSIONS: %s", word);
        // Whole words are compared, so an extension whose name merely contains one of these sets
        // no flag.
        if (word == "cl_khr_global_int32_base_atomics")
            ctx.globalInt32BaseAtomics = true;
        else if (word == "cl_khr_local_int32_base_atomics")
            ctx.localInt32BaseAtomics = true;
        else if (word == "cl_khr_global_int32_extended_atomics")
            ctx.globalInt32ExtendedAtomics = true;
        else if (word == "cl_khr_local_int32_extended_atomics")
            ctx.localInt32ExtendedAtomics = true;
        else if (word == "cl_khr_3d_image_writes")
            ctx.imageWrites3D = true;
        else if (word == "cl_khr_gl_sharing")
            ctx.glSharing = true;
        if (cpu)
        {
            // A CPU device shares nothing with OpenGL.
            interop_ = false;
            // The context's own flag is cleared too, before create() is called on it.
            ctx.interop = false;
        }
    }

    tfw::TestResult result;
    result.test_id = descriptor_.test_id;
    result.compute_result.configId = ctx.configIndex;
    result.compute_result.platformId = ctx.platformIndex;
    result.compute_result.deviceId = ctx.deviceIndex;
    result.compute_result.device_vendor = deviceVendor;
    result.compute_result.device_name = deviceName;
    result.compute_result.device_type = cl::deviceTypeName(device);
    result.compute_result.device_driver = deviceVersion + " " + driverVersion;
    // Appended last: if a query above throws, this context has no record, and results_ is shorter
    // than the context count.
    results_.push_back(result);
}

// Joins vendor tags, an underscore and device type tags. A platform vendor of "NVIDIA Corporation"
// with a GPU gives NVIDIA_GPU; a vendor that matches no tag leaves the part before the underscore
// empty, as in _CPU.
std::string TestBaseCL::deviceKey(unsigned int contextIndex, const std::string& vendor) const
{
    std::string key;
    if (vendor.find("Intel") != std::string::npos)
        key += "INTEL";
    if (vendor.find("NVIDIA") != std::string::npos)
        key += "NVIDIA";
    if (vendor.find("Advanced Micro") != std::string::npos)
        key += "AMD";
    if (vendor.find("ARM") != std::string::npos)
        key += "ARM";
    cl_device_type type = 0;
    // The type is a bit field, so each kind is tested by its own bit below and several tags may be
    // added.
    CVX_CL_CHECK(
        clGetDeviceInfo(context(contextIndex).device(), CL_DEVICE_TYPE, sizeof type, &type, nullptr));
    if (vendor.find("Apple") != std::string::npos)
        key += "APPLELLVM";
    key += "_";
    if (type & CL_DEVICE_TYPE_CPU)
        key += "CPU";
    if (type & CL_DEVICE_TYPE_GPU)
        key += "GPU";
    if (type & CL_DEVICE_TYPE_ACCELERATOR)
        key += "ACC";
    return key;
}

// Marks the records made so far as failed. An empty text leaves each record's error string as it
// was.
void TestBaseCL::failAll(const std::string& text)
{
    for (tfw::TestResult& r : results_)
    {
        r.status = tfw::TestResult::FAILED;
        if (!text.empty())
            r.error_string = text;
    }
}

// Cleans up and writes a failed result when init cannot go on. appFinish is called even if
// appInitialize never ran or stopped halfway, so a test's clean-up must cope with parts that were
// not set up.
void TestBaseCL::finishAfterInitFailure(const std::string& text)
{
    errorText_ = text;
    std::string finishError;
    // An error from the clean-up lands in a local string and is dropped, so the result keeps the
    // failure that came first.
    guarded([this] { appFinish(); }, finishError);
    failAll(errorText_);
    writeResults();
}

// Describes the devices, then either prepares the run and calls the test's set-up or marks every
// record incompatible. A false return covers both a refused configuration and a set-up that
// returned false.
bool TestBaseCL::initContexts(QXE::PreparationScope& opening)
{
    for (unsigned int i = 0; i < contextCount_; ++i)
        describeContext(i);

    // A single context is accepted for any test; two or more need a test that declared support.
    if (contextCount_ < 2 || multiContextSupported_)
    {
        // Sharing with OpenGL needs the graphics context current when the OpenCL contexts are made.
        if (gfxContext)
            gfxContext->makeCurrent();
        createContexts();
        // Set before appInitialize, so that the test's own set-up already runs under the limit.
        boundBudgetByDevices();
        // A kernel cache that cannot take a build fails the run before its set-up, not at each
        // program.
        for (unsigned int i = 0; i < contextCount_; ++i)
            cl::requireBuildableKernelCache(context(i));
        // Ended by hand because the scope belongs to init and would otherwise still report the
        // device being opened during the test's set-up.
        opening.end();
        return appInitialize();
    }

    for (tfw::TestResult& r : results_)
    {
        r.score = 0;
        r.status = tfw::TestResult::INCOMPATIBLE;
        r.error_string = "STATUS_NO_MULTICONTEXT_SUPPORT";
    }
    zu::log::report(zu::log::sinks(), zu::log::ERROR, "No multi-context support");
    writeResults();
    return false;
}

// No run keeps more than a quarter of its smallest device's memory.
void TestBaseCL::boundBudgetByDevices()
{
    // Starting at four times the ceiling makes a quarter of the start value the ceiling itself, so
    // large devices do not raise it. With devices of 2 and 8 GiB, the smaller one sets the value
    // as long as it is below that start.
    unsigned long long smallest = QXE::MemoryBudget::ceiling * 4;
    for (unsigned int i = 0; i < contextCount_; ++i)
        smallest = std::min<unsigned long long>(
            smallest, cl::getDeviceInfoULong(context(i).device(), CL_DEVICE_GLOBAL_MEM_SIZE));
    run_->budget().limit = QXE::MemoryBudget::limitFor(smallest);
}

// The order matters: the descriptor gives the run its folders and the options their values, and
// the options shape the contexts. Returns true when the test is set up, but also when a cancel
// stopped the set-up, so that run can still clean up and write the cancelled result.
bool TestBaseCL::init()
{
    info("TestBaseCL::init");
    setUpCancelled_ = false;
    tfw::parseDescriptor(config(), descriptor_, nullptr);
    // Cleared before the previous run is replaced, so that a question arriving in between finds no
    // run and is answered with false.
    askedRun_ = nullptr;
    // The run gets the address of the cancelled flag, not its value, and so can see a cancel that
    // comes later.
    run_ =
        std::make_unique<QXE::RunContext>(descriptor_.env.read_path, descriptor_.env.write_path, &cancelled);
    // Published only once the run is fully constructed.
    askedRun_ = run_.get();
    readOptions();
    if (fastMath_)
        info("fast relaxed math enabled");
    if (nativeMath_)
        info("native math functions enabled");

    std::string failure;
    // Listing the platforms and making the contexts may take seconds on a runtime's first use.
    QXE::PreparationScope opening(*run_, QXE::PreparationStep::Kind::DEVICE_OPEN, "");
    if (!guarded(
            [this] {
                contexts_ = cl::createContexts(descriptor_.env.compute.config_index, fastMath_, nativeMath_,
                                               interop_);
            },
            failure))
    {
        finishAfterInitFailure(failure);
        return false;
    }
    // The list is still null if a cancel stopped its making, since guarded reports that as
    // success; it then counts as no contexts.
    contextCount_ = contexts_ ? static_cast<unsigned int>(contexts_->size()) : 0;
    if (contextCount_ == 0)
    {
        writeResults();
        return false;
    }

    bool ok = false;
    // Starts true and is cleared only when initContexts returns. After a cancel, guarded returns
    // true with ok false and this still true; a set-up that simply returned false clears it, and
    // init fails.
    bool stoppedByCancel = true;
    if (!guarded(
            [this, &ok, &stoppedByCancel, &opening]
            {
                ok = initContexts(opening);
                stoppedByCancel = false;
            },
            failure))
    {
        finishAfterInitFailure(failure);
        return false;
    }
    // A set-up stopped by the run's cancel goes on to its cancelled result, without its run.
    setUpCancelled_ = !ok && stoppedByCancel;
    return ok || stoppedByCancel;
}

// False means the question was not answered: a null object, no run yet, an unknown kind, or no
// preparation step under way.
bool TestBaseCL::handleObject(const void* object)
{
    const auto* question = static_cast<const tfw::TestQuestion*>(object);
    // Loaded once, so the null check and the uses below see the same pointer.
    const QXE::RunContext* run = askedRun_.load();
    if (!question || !run)
        return false;
    if (question->kind == tfw::TestQuestion::WaitingForOtherBuild)
        return run->waitingForOtherBuild();
    // The cast to the derived question is valid only after its kind has been checked.
    if (question->kind == tfw::TestQuestion::PreparationStep)
        return answerPreparationStep(*run, static_cast<const tfw::PreparationQuestion*>(object)->answer);
    return false;
}

// Runs the test's measured part unless its set-up was cancelled, always calls the clean-up, then
// settles one status per record. Needs an init that returned true, because run_ is used without a
// check.
void TestBaseCL::run()
{
    if (!setUpCancelled_)
    {
        std::string failure;
        if (!guarded(
                [this]
                {
                    // A graphics context is current per thread, so it is made current again for
                    // the thread that runs the test.
                    if (gfxContext)
                        gfxContext->makeCurrent();
                    appRun();
                },
                failure))
            errorText_ = failure;
    }
    std::string finishError;
    // The clean-up's error is kept only if the measured part left none, so the first cause is the
    // one reported.
    if (!guarded([this] { appFinish(); }, finishError) && errorText_.empty())
        errorText_ = finishError;
    // A budget that lost count fails the run, whether or not a charge met the fault since.
    if (errorText_.empty())
        errorText_ = run_->budget().fault();

    // Both bounds are needed: a cancel while the devices were being described leaves fewer records
    // than contexts.
    for (unsigned int i = 0; i < contextCount_ && i < results_.size(); ++i)
    {
        tfw::TestResult& r = results_[i];
        // An error outranks a cancel, and a cancel outranks a bad score. One error text fails
        // every context's record, while the score is judged for each record alone.
        if (!errorText_.empty())
        {
            r.status = tfw::TestResult::FAILED;
            r.error_string = errorText_;
        }
        else if (cancelled)
        {
            r.status = tfw::TestResult::CANCELLED;
            r.error_string = "Test cancelled";
        }
        else if (!std::isfinite(r.score))
        {
            // A score that is not a number would corrupt the result file and the history.
            r.status = tfw::TestResult::FAILED;
            r.error_string = "Invalid score: the measured time was too short";
        }
        else
        {
            // A record that gets here keeps the status it already had; only its device and score
            // are logged.
            info(zu::Formatter("[ctx%s] device: %s").format(i, r.compute_result.device_name));
            info(zu::Formatter("[ctx%s] result: %s %s").format(i, r.score, r.unit));
        }
    }
    // The run's log ends with its run: the line of what its allowance left out comes last.
    run_->log().close();
    // Comes after the loop, since it turns the records into the result text as they stand.
    writeResults();
}

} // namespace cvx
