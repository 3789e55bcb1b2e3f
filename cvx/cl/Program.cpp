#include "cvx/cl/Program.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/InfoQuery.h"
#include "cvx/cl/ProgramBuildLock.h"
#include "cvx/media/DataFiles.h"
#include "engine/files/RunContext.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace cvx::cl
{

namespace
{

void logInfo(const std::string& text)
{
    zu::log::dispatch(zu::log::INFO, text);
}

// Kernel handles not yet handed to a Kernel object; released when building the kernels fails midway.
class KernelHandles
{
public:
    explicit KernelHandles(size_t count) : handles(count, nullptr) {}
    ~KernelHandles()
    {
        for (cl_kernel handle : handles)
            if (handle)
                clReleaseKernel(handle);
    }
    KernelHandles(const KernelHandles&) = delete;
    KernelHandles& operator=(const KernelHandles&) = delete;

    cl_kernel take(size_t index) { return std::exchange(handles[index], nullptr); }

    std::vector<cl_kernel> handles;
};

std::string kernelName(cl_kernel kernel)
{
    return queryInfoString(&clGetKernelInfo, kernel, CL_KERNEL_FUNCTION_NAME, __FILE__, __LINE__);
}

std::string mathOptions(const Context& context)
{
    std::string options;
    if (context.fastmath)
        options += "-cl-fast-relaxed-math ";
    if (context.nativemath)
        options += "-D USENATIVE ";
    return options;
}

// PoCL shares one kernel cache folder between processes; other runtimes keep their own.
bool isPocl(cl_platform_id platform)
{
    return queryInfoString(&clGetPlatformInfo, platform, CL_PLATFORM_NAME, __FILE__, __LINE__) ==
           "Portable Computing Language";
}

void requirePoclCacheFit()
{
    // A write that fails ends the process in the runtime (a full disk) or fails the build with its
    // code alone (a folder this user cannot write): the run fails first, saying why.
    const std::string unfit = cacheFolderUnfit(poclCacheFolder());
    if (unfit.empty())
        return;
    zu::log::dispatch(zu::log::ERROR, unfit);
    throw std::runtime_error(unfit);
}

// key: the program's programBuildKey, empty for a program from device binaries.
cl_int buildLocked(const Context& context, cl_program program, const std::string& options,
                   const std::string& key)
{
    std::optional<ProgramBuildLock> lock;
    if (isPocl(context.platform()))
    {
        requirePoclCacheFit();
        const std::filesystem::path folder = poclCacheFolder();
        // The run's cancel ends a wait for another process's build.
        if (key.empty())
            lock.emplace(folder, context.run);
        else
            lock.emplace(folder, key, context.run);
    }
    const std::vector<cl_device_id>& devices = context.devices();
    return clBuildProgram(program, static_cast<cl_uint>(devices.size()), devices.data(), options.c_str(),
                          nullptr, nullptr);
}

std::optional<QXE::HeldBytes> readSource(QXE::RunContext& run, const std::string& name, bool logMissing)
{
    return readResource(run, run.readFolder(), name, "kernel source " + name, logMissing);
}

// A kernel compile step to end when the runtime has compiled for the launch.
struct CompileStepEnd
{
    std::weak_ptr<QXE::PreparationSteps> steps;
    int number;
};

// The runtime starts to run the launch, its compile done, or the launch failed.
void CL_CALLBACK endCompileStep(cl_event, cl_int, void* data)
{
    const std::unique_ptr<CompileStepEnd> ending(static_cast<CompileStepEnd*>(data));
    if (const std::shared_ptr<QXE::PreparationSteps> steps = ending->steps.lock())
        steps->end(ending->number);
}

// Keeps the text and takes over its charge.
void keep(ProgramSources& sources, QXE::HeldBytes held)
{
    sources.texts.push_back(std::move(held.bytes));
    sources.charge.absorb(std::move(held.charge));
}

} // namespace

void requireBuildableKernelCache(const Context& context)
{
    if (isPocl(context.platform()))
        requirePoclCacheFit();
}

int prepareKernelCompile(const Context& context, const std::string& kernelName)
{
    if (!isPocl(context.platform()))
        return 0;
    const int step =
        context.run
            ? context.run->beginPreparationStep(QXE::PreparationStep::Kind::KERNEL_COMPILE, kernelName)
            : 0;
    const std::string shortage = kernelCompileRoomShortage(poclCacheFolder());
    if (shortage.empty())
        return step;
    if (context.run)
        context.run->endPreparationStep(step);
    // Each launch of a new shape would say it again; the run ends at the first.
    if (!context.run || context.run->firstTime("kernel cache room"))
        zu::log::dispatch(zu::log::ERROR, shortage);
    throw std::runtime_error(shortage);
}

void kernelCompileLaunched(const Context& context, int step, cl_event launch)
{
    if (step == 0 || !context.run)
        return;
    auto ending = std::make_unique<CompileStepEnd>(CompileStepEnd{context.run->preparationSteps(), step});
    // Called once the launch runs or fails, whichever comes; it owns what it was handed.
    if (launch && clSetEventCallback(launch, CL_RUNNING, endCompileStep, ending.get()) == CL_SUCCESS)
    {
        ending.release();
        return;
    }
    context.run->endPreparationStep(step);
}

ProgramOptions& ProgramOptions::addDefine(const std::string& name)
{
    defines += "#define " + name + "\n";
    binaryKey += "@" + name;
    return *this;
}

Program::Program(Context& context, const std::string& options, const std::vector<std::string>& sources)
    : context_(&context), buildOptions_(mathOptions(context) + options)
{
    std::vector<const char*> texts;
    std::vector<size_t> lengths;
    for (const std::string& source : sources)
    {
        texts.push_back(source.data());
        lengths.push_back(source.size());
    }
    cl_int status = CL_SUCCESS;
    handle_ = clCreateProgramWithSource(context.handle(), static_cast<cl_uint>(sources.size()), texts.data(),
                                        lengths.data(), &status);
    CVX_CL_CHECK(status);
    logInfo("OpenCL program created, cl sources loaded.");
    build(programBuildKey(buildOptions_, sources));
    logInfo("OpenCL kernels created.");
}

Program::Program(Context& context, const std::vector<std::vector<unsigned char>>& binaries)
    : context_(&context), buildOptions_(mathOptions(context))
{
    if (binaries.size() != context.devices().size())
        throw std::runtime_error(
            "The number of binaries does not match the number of devices in the context");
    std::vector<const unsigned char*> blocks;
    std::vector<size_t> lengths;
    for (const std::vector<unsigned char>& binary : binaries)
    {
        blocks.push_back(binary.data());
        lengths.push_back(binary.size());
    }
    cl_int status = CL_SUCCESS;
    handle_ =
        clCreateProgramWithBinary(context.handle(), static_cast<cl_uint>(binaries.size()),
                                  context.devices().data(), lengths.data(), blocks.data(), nullptr, &status);
    CVX_CL_CHECK(status);
    logInfo("OpenCL program created, cl binaries loaded.");
    build("");
    logInfo("OpenCL kernels created.");
}

Program::~Program()
{
    kernels_.clear();
    if (handle_)
        logReleaseError(clReleaseProgram(handle_), __FILE__, __LINE__);
}

void Program::build(const std::string& lockKey)
{
    try
    {
        const cl_int status = buildLocked(*context_, handle_, buildOptions_, lockKey);
        // The logs say why a build failed, so they come before the status check.
        logBuildLogs();
        CVX_CL_CHECK(status);
        logInfo("OpenCL program executable has been built.");
        createKernels();
    }
    catch (...)
    {
        // A program is never left half made: the destructor does not run for a throwing constructor.
        kernels_.clear();
        clReleaseProgram(handle_);
        handle_ = nullptr;
        throw;
    }
}

void Program::logBuildLogs()
{
    const std::vector<cl_device_id>& devices = context_->devices();
    for (size_t i = 0; i < devices.size(); ++i)
    {
        size_t size = 0;
        CVX_CL_CHECK(clGetProgramBuildInfo(handle_, devices[i], CL_PROGRAM_BUILD_LOG, 0, nullptr, &size));
        // An empty log is one or two bytes (a terminator, perhaps a line break).
        if (size <= 2)
            continue;
        std::vector<char> text(size + 1, '\0');
        CVX_CL_CHECK(
            clGetProgramBuildInfo(handle_, devices[i], CL_PROGRAM_BUILD_LOG, size, text.data(), nullptr));
        logInfo(zu::format("CL program build log (device %s):\n%s", static_cast<int>(i), text.data()));
    }
}

void Program::createKernels()
{
    cl_uint count = 0;
    CVX_CL_CHECK(clCreateKernelsInProgram(handle_, 0, nullptr, &count));
    KernelHandles handles(count);
    if (count > 0)
        CVX_CL_CHECK(clCreateKernelsInProgram(handle_, count, handles.handles.data(), nullptr));
    logInfo("Kernels:");
    for (size_t i = 0; i < handles.handles.size(); ++i)
    {
        const std::string name = kernelName(handles.handles[i]);
        auto kernel = std::make_unique<Kernel>(*this, handles.take(i), name);
        logInfo(zu::format("  [%s] Maximum work-group size: %s", name,
                           static_cast<unsigned long long>(kernel->maxWorkGroupSize())));
        kernels_[name] = std::move(kernel);
    }
}

Kernel& Program::kernel(const std::string& name) const
{
    const auto found = kernels_.find(name);
    if (found == kernels_.end())
        throw std::out_of_range("Kernel not found: " + name);
    return *found->second;
}

std::string combinedSourcePath(const std::string& readPath, const std::string& binaryKey,
                               const std::vector<std::string>& sourceNames)
{
    static const std::string sourceFolder = "src_cl/";
    std::string nameText;
    for (const std::string& source : sourceNames)
    {
        const size_t found = source.find(sourceFolder);
        nameText += "@" + (found == std::string::npos ? source : source.substr(found + sourceFolder.size()));
    }
    std::replace(nameText.begin(), nameText.end(), '/', '@');
    return readPath + binaryKey + nameText + "@.cl";
}

ProgramSources loadProgramSources(QXE::RunContext& run, const std::vector<std::string>& sourceNames,
                                  const ProgramOptions& options)
{
    ProgramSources sources{{}, QXE::MemoryCharge(&run.budget())};
    // The combined file already holds the defines: they shape its name through the binary key.
    const std::string combinedName = combinedSourcePath("", options.binaryKey, sourceNames);
    if (std::optional<QXE::HeldBytes> combined = readSource(run, combinedName, false))
    {
        keep(sources, std::move(*combined));
        return sources;
    }

    sources.texts.push_back(options.defines);
    for (const std::string& name : sourceNames)
    {
        std::optional<QXE::HeldBytes> file = readSource(run, name, true);
        // Building without the file would only fail later, at a kernel the program lacks.
        if (!file)
            throw std::runtime_error("File not found: " + run.readFolder().path() + name);
        keep(sources, std::move(*file));
    }
    return sources;
}

std::unique_ptr<Program> loadProgram(Context& context, const std::vector<std::string>& sourceNames,
                                     bool binary, const ProgramOptions& options)
{
    // Device binaries are never written or read: the switch is accepted and the sources are built.
    (void)binary;
    QXE::RunContext& run = context.servedRun();
    // The main source comes last; its name tells the user which program builds.
    const QXE::PreparationScope step(
        run, QXE::PreparationStep::Kind::PROGRAM_BUILD,
        sourceNames.empty() ? std::string() : std::filesystem::path(sourceNames.back()).filename().string());
    const ProgramSources sources = loadProgramSources(run, sourceNames, options);
    return std::make_unique<Program>(context, options.options, sources.texts);
}

} // namespace cvx::cl
