#pragma once

#include "cvx/cl/Kernel.h"
#include "engine/files/MemoryBudget.h"

#include <CL/cl.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QXE
{
class RunContext;
}

namespace cvx::cl
{

class Context;

// What a test fills in before loading a program; the empty record builds the sources as they are.
struct ProgramOptions
{
    // Appends "#define <name>\n" to the defines and "@<name>" to the binary key.
    ProgramOptions& addDefine(const std::string& name);

    // Build options of the test's own, after the context's math switches.
    std::string options;
    // Source text put before the source files.
    std::string defines;
    // Part of the pre-combined file's name: "@<name>" per define.
    std::string binaryKey;
};

// A built program and its kernels. Exists only fully built: the constructors throw otherwise.
class Program
{
public:
    // Builds from source texts (each passed with its length, so texts may hold zero bytes) with the
    // context's math switches followed by the caller's options.
    Program(Context& context, const std::string& options, const std::vector<std::string>& sources);
    // Builds from one device binary per device of the context.
    Program(Context& context, const std::vector<std::vector<unsigned char>>& binaries);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The kernel of that name; throws std::out_of_range when the program has none.
    Kernel& kernel(const std::string& name) const;

    const std::map<std::string, std::unique_ptr<Kernel>>& kernels() const { return kernels_; }
    cl_program handle() const { return handle_; }
    Context& context() const { return *context_; }
    const std::string& buildOptions() const { return buildOptions_; }

private:
    // lockKey: programBuildKey of the sources, empty for device binaries (ProgramBuildLock).
    void build(const std::string& lockKey);
    void logBuildLogs();
    void createKernels();

    std::map<std::string, std::unique_ptr<Kernel>> kernels_;
    cl_program handle_ = nullptr;
    Context* context_;
    std::string buildOptions_;
};

// Throws std::runtime_error saying why and what to do, and logs that line, when the context's
// runtime keeps its built programs in a folder of its own (PoCL's kernel cache) that cannot take a
// build as this user (cacheFolderUnfit); every build asks first.
void requireBuildableKernelCache(const Context& context);

// Before a kernel's first launch in a new shape (CommandQueue::enqueueNDRange), on a runtime that
// compiles a kernel for each launch shape into its cache folder at that launch (PoCL): the run the
// context serves begins the compile as a step of its preparation, and a folder whose disk or the
// process's file-size limit leaves no room for it throws std::runtime_error saying which folder,
// why and what to do (kernelCompileRoomShortage), logged once a run. Returns the step's number, 0
// when none began: other runtimes compile at the build, nothing to do.
int prepareKernelCompile(const Context& context, const std::string& kernelName);

// The launch of a kernel compile step went out as launch, or failed (null): the step ends once the
// runtime starts to run it, its compile done, or at once without one.
void kernelCompileLaunched(const Context& context, int step, cl_event launch);

// The file the loader looks for first: readPath + binaryKey + "@" and the source names after "src_cl/"
// with "/" turned into "@", + "@.cl".
std::string combinedSourcePath(const std::string& readPath, const std::string& binaryKey,
                               const std::vector<std::string>& sourceNames);

// Source texts, charged to their run's budget while they are held.
struct ProgramSources
{
    std::vector<std::string> texts;
    QXE::MemoryCharge charge;
};

// The source texts the loader builds from, below the run's read folder: the pre-combined file's
// content alone when it exists, otherwise the defines text followed by each source file's content.
// Each file is read as every data file is (QXE::readConfined): one that a link out of the folder
// reaches, or a FIFO or device, raises QXE::FileRefusedException naming it; one that cannot fit the
// run's budget is refused before a byte is read (QXE::RunStop). A missing source file throws
// std::runtime_error "File not found: <path>".
ProgramSources loadProgramSources(QXE::RunContext& run, const std::vector<std::string>& sourceNames,
                                  const ProgramOptions& options);

// Builds a program from kernel files below the read folder of the run the context serves, each
// named from "src_cl/" on, as loadProgramSources reads them; the texts are let go once built. A
// context that serves no run throws std::logic_error. The binary switch changes nothing yet.
std::unique_ptr<Program> loadProgram(Context& context, const std::vector<std::string>& sourceNames,
                                     bool binary, const ProgramOptions& options = ProgramOptions());

} // namespace cvx::cl
