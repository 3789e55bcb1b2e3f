/*
 * Checks how kernel sources become built programs, from file names to kernels that run on a real
 * device. The early cases need no device: they check the combined file's name, the option record
 * and the texts read from a temporary folder. The later ones share a fixture whose context reads
 * from such a folder, so each writes its kernel files there before it loads them. Log lines and
 * exception texts are mostly compared word for word, so rewording a message in the loader breaks
 * these cases.
 */
#include "cvx/cl/Program.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "engine/files/IOException.h"
#include "tests/support/ClTestSupport.h"
#include "zu/ConfinedOpen.h"
#include "zu/testing/LogCapture.h"
#include "zu/testing/Scratch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

using namespace cvx::cl;

namespace
{

// Holds exactly one kernel, which the case that expects a kernel count of 1 relies on.
const char* const copyKernel = R"(
kernel void copy(global const int* input, global int* output)
{
    size_t i = get_global_id(0);
    output[i] = input[i];
}
)";

} // namespace

TEST(CombinedSourcePath, NamesTheDefinesAndTheSourcesWithAtSigns)
{
    const struct
    {
        const char* binaryKey;
        std::vector<std::string> sources;
        const char* path;
    } cases[] = {
        {"", {"src_cl/desktop/diag/copy.cl"}, "R/@desktop@diag@copy.cl@.cl"},
        {"@USEIMG", {"src_cl/a/x.cl", "src_cl/b/y.cl"}, "R/@USEIMG@a@x.cl@b@y.cl@.cl"},
        {"@A@B", {"src_cl/k.cl"}, "R/@A@B@k.cl@.cl"},
        {"", {"lib/src_cl/n/k.cl"}, "R/@n@k.cl@.cl"},
        {"", {}, "R/@.cl"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(combinedSourcePath("R/", c.binaryKey, c.sources), c.path);
}

// Each call appends to both strings in call order and returns the record, which is what lets the
// calls chain. The caller's own compiler options stay untouched.
TEST(ProgramOptions, AddDefineChainsDefinesAndKey)
{
    ProgramOptions options;
    options.addDefine("USEIMG").addDefine("FAST");
    EXPECT_EQ(options.defines, "#define USEIMG\n#define FAST\n");
    EXPECT_EQ(options.binaryKey, "@USEIMG@FAST");
    EXPECT_EQ(options.options, "");
}

// The defines always take the first place, even when empty, so the list is one longer than the
// sources: one file gives two texts, two files give three.
TEST(LoadProgramSources, WithoutACombinedFileTakesTheDefinesAndEachSource)
{
    TempFolder folder;
    folder.write("src_cl/desktop/diag/copy.cl", "copy source");
    // The length is given because a plain literal would end at the zero byte: 4 letters, the zero
    // and 4 more letters make 9. The loader must hand over all nine.
    folder.write("src_cl/desktop/diag/more.cl", std::string("with\0zero", 9));
    LogCapture log;
    EXPECT_EQ(loadProgramSources(folder.run(), {"src_cl/desktop/diag/copy.cl"}, ProgramOptions()).texts,
              (std::vector<std::string>{"", "copy source"}));
    // The miss of the combined file is normal: its INFO line and nothing else.
    const std::string combined = folder.readPath() + "@desktop@diag@copy.cl@.cl";
    EXPECT_TRUE(log.contains("[INFO ]: OpenResource: " + combined));
    EXPECT_FALSE(log.containsPart("File not found"));

    ProgramOptions options;
    options.addDefine("USEIMG");
    EXPECT_EQ(loadProgramSources(folder.run(), {"src_cl/desktop/diag/copy.cl", "src_cl/desktop/diag/more.cl"},
                                 options)
                  .texts,
              (std::vector<std::string>{"#define USEIMG\n", "copy source", std::string("with\0zero", 9)}));
}

// The combined text replaces the defines as well as the sources: one text comes back, with no
// "#define USEIMG" in front of it.
TEST(LoadProgramSources, ACombinedFileIsTheOnlySource)
{
    TempFolder folder;
    folder.write("src_cl/k/a.cl", "a");
    folder.write("src_cl/k/b.cl", "b");
    folder.write("@USEIMG@k@a.cl@k@b.cl@.cl", "combined");
    ProgramOptions options;
    options.addDefine("USEIMG");
    EXPECT_EQ(loadProgramSources(folder.run(), {"src_cl/k/a.cl", "src_cl/k/b.cl"}, options).texts,
              (std::vector<std::string>{"combined"}));
}

// The first source exists, so the failure comes from the second one. The full path is both thrown
// and logged, and one source that was found does not make a partial result.
TEST(LoadProgramSources, AMissingSourceFileFails)
{
    TempFolder folder;
    folder.write("src_cl/k/a.cl", "a");
    LogCapture log;
    const std::string missing = folder.readPath() + "src_cl/k/missing.cl";
    try
    {
        loadProgramSources(folder.run(), {"src_cl/k/a.cl", "src_cl/k/missing.cl"}, ProgramOptions());
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "File not found: " + missing);
    }
    EXPECT_TRUE(log.contains("[ERROR]: File not found: " + missing));
}

// Kernel sources are opened as every data file is, confined to the read path: a FIFO at a
// source's name (or at the combined file's) is refused at once naming it, and a link to a file
// outside is refused, never compiled. A FIFO that blocked the open would hold the case to its
// timeout.
TEST(LoadProgramSources, SourcesAreOpenedConfinedToTheReadPath)
{
    TempFolder folder;
    TempFolder outside;
    outside.write("secret.cl", "kernel void secret() {}");
    folder.write("src_cl/k/a.cl", "a");
    const std::string inside = folder.readPath();
    std::filesystem::create_symlink(outside.readPath() + "secret.cl", inside + "src_cl/k/out.cl");
    // Here the link is a folder in the middle of the path, while the file at its end is a regular
    // one. Checking the last name alone would let it through.
    std::filesystem::create_symlink(outside.readPath(), inside + "src_cl/away");
    ASSERT_EQ(mkfifo((inside + "src_cl/k/fifo.cl").c_str(), 0600), 0);
    const struct
    {
        std::vector<std::string> sources;
        std::string refusal;
    } cases[] = {
        {{"src_cl/k/a.cl", "src_cl/k/fifo.cl"}, "path 'src_cl/k/fifo.cl' refused: not a regular file"},
        {{"src_cl/k/out.cl"}, "path 'src_cl/k/out.cl' refused: a link leads outside the data folder"},
        {{"src_cl/away/secret.cl"},
         "path 'src_cl/away/secret.cl' refused: a link leads outside the data folder"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zutest::messageOf<QXE::FileRefusedException>(
                      [&] { loadProgramSources(folder.run(), c.sources, ProgramOptions()); }),
                  c.refusal);

    // A FIFO at the combined name does not count as a missing file: the load is refused although
    // the regular a.cl could have been used instead.
    ASSERT_EQ(mkfifo((inside + "@k@a.cl@.cl").c_str(), 0600), 0);
    EXPECT_EQ(zutest::messageOf<QXE::FileRefusedException>(
                  [&] { loadProgramSources(folder.run(), {"src_cl/k/a.cl"}, ProgramOptions()); }),
              "path '@k@a.cl@.cl' refused: not a regular file");
}

// The sources are held with their charge to the run's budget until they are let go, and a source
// the budget cannot hold is refused on its size, before a byte of it is read or allocated.
TEST(LoadProgramSources, SourcesAreChargedAndOneTooLargeIsRefusedBeforeItIsRead)
{
    TempFolder folder;
    folder.write("src_cl/k/a.cl", "kernel void a() {}");
    folder.write("src_cl/k/big.cl", "");
    // Gives the file a size of 1 GiB, 1073741824 bytes, without writing any content; the refusal
    // below quotes this number.
    std::filesystem::resize_file(folder.readPath() + "src_cl/k/big.cl", 1ull << 30);
    QXE::RunContext& run = folder.run();
    {
        const ProgramSources sources = loadProgramSources(run, {"src_cl/k/a.cl"}, ProgramOptions());
        // The 18 bytes are the length of "kernel void a() {}". The empty defines text in front
        // adds nothing.
        EXPECT_EQ(run.budget().used(), 18u);
    }
    // The sources went out of scope with the block above, and their charge went with them.
    EXPECT_EQ(run.budget().used(), 0u);

    // Returns the text of the stop, or an empty string when nothing was thrown, which then fails
    // the comparison below.
    const std::string refusal = [&]
    {
        try
        {
            loadProgramSources(run, {"src_cl/k/a.cl", "src_cl/k/big.cl"}, ProgramOptions());
        }
        catch (const QXE::RunStop& stop)
        {
            EXPECT_EQ(stop.end, QXE::RunEnd::LimitReached);
            return stop.text;
        }
        return std::string();
    }();
    EXPECT_EQ(refusal, "script stopped: kernel source src_cl/k/big.cl needs 1073741824 bytes, past the " +
                           std::to_string(run.budget().limit) +
                           " bytes one run may keep for its scene in host and device memory together");
    // The failed load keeps nothing, not even a charge for a.cl, which stood before the large file
    // in the list.
    EXPECT_EQ(run.budget().used(), 0u);
}

// Joins the device context of the base fixture to a temporary folder, so that a case can write a
// kernel file and load it by its relative path.
class ProgramTest : public ClTest
{
protected:
    void SetUp() override
    {
        ClTest::SetUp();
        // loadProgram takes no run of its own: it finds the read folder through this pointer,
        // which therefore has to be set before a case loads anything.
        context().run = &folder_.run();
    }

    // A member rather than a local of SetUp, because the context keeps a pointer into it for the
    // whole case.
    TempFolder folder_;
};

TEST_F(ProgramTest, LoadsAndBuildsAKernelFileAndLogsTheSteps)
{
    folder_.write("src_cl/desktop/diag/copy.cl", copyKernel);
    LogCapture log;
    const auto program = loadProgram(context(), {"src_cl/desktop/diag/copy.cl"}, false);
    ASSERT_EQ(program->kernels().size(), 1u);
    Kernel& kernel = program->kernel("copy");
    EXPECT_EQ(kernel.name(), "copy");
    // The kernel refers back to the very object that loadProgram returned, not to a copy of it.
    EXPECT_EQ(&kernel.program(), program.get());
    EXPECT_GT(kernel.maxWorkGroupSize(), 0u);
    EXPECT_NE(kernel.handle(), nullptr);

    EXPECT_TRUE(log.contains("[INFO ]: OpenCL program created, cl sources loaded."));
    EXPECT_TRUE(log.contains("[INFO ]: OpenCL program executable has been built."));
    EXPECT_TRUE(log.contains("[INFO ]: Kernels:"));
    EXPECT_TRUE(log.contains("[INFO ]:   [copy] Maximum work-group size: " +
                             std::to_string(kernel.maxWorkGroupSize())));
    EXPECT_TRUE(log.contains("[INFO ]: OpenCL kernels created."));
}

TEST_F(ProgramTest, TheOptionsRecordShapesTheProgram)
{
    // withImages compiles only if CALLER is defined, so its build proves that the caller's options
    // reached the compiler. The other branch does without, as the second load passes no options.
    folder_.write("src_cl/k/switch.cl", R"(
#ifdef USEIMG
kernel void withImages(global int* out) { out[0] = CALLER; }
#else
kernel void withBuffers(global int* out) { out[0] = 2; }
#endif
)");
    // With both switches off nothing is put in front of the caller's options, so the two
    // buildOptions checks can compare the bare strings.
    context().fastmath = false;
    context().nativemath = false;
    ProgramOptions options;
    options.addDefine("USEIMG");
    options.options = "-D CALLER=1";
    const auto withDefine = loadProgram(context(), {"src_cl/k/switch.cl"}, false, options);
    EXPECT_EQ(withDefine->kernels().count("withImages"), 1u);
    EXPECT_EQ(withDefine->kernels().count("withBuffers"), 0u);
    EXPECT_EQ(withDefine->buildOptions(), "-D CALLER=1");

    const auto without = loadProgram(context(), {"src_cl/k/switch.cl"}, false);
    EXPECT_EQ(without->kernels().count("withBuffers"), 1u);
    EXPECT_EQ(without->buildOptions(), "");
}

TEST_F(ProgramTest, ACombinedFileWinsOverTheSourceFiles)
{
    folder_.write("src_cl/k/switch.cl", "kernel void fromSource(global int* out) { out[0] = 1; }");
    // Built as it stands: its name carries the define, its text does not need it.
    folder_.write("@USEIMG@k@switch.cl@.cl", "kernel void fromCombined(global int* out) { out[0] = 2; }");
    ProgramOptions options;
    options.addDefine("USEIMG");
    const auto program = loadProgram(context(), {"src_cl/k/switch.cl"}, true, options);
    ASSERT_EQ(program->kernels().size(), 1u);
    // The two files name their kernels differently, so the name tells which text was built.
    EXPECT_EQ(program->kernels().begin()->first, "fromCombined");
}

// The switches put their options before the caller's, fast math first. With only nativemath on,
// the string is "-D USENATIVE -D CALLER=1". The kernel's name then shows whether the compiler saw
// USENATIVE, beyond what the recorded string says.
TEST_F(ProgramTest, BuildOptionsFollowTheContextsMathSwitches)
{
    const char* const source = R"(
#ifdef USENATIVE
kernel void nativeOn(global int* out) { out[0] = CALLER; }
#else
kernel void nativeOff(global int* out) { out[0] = CALLER; }
#endif
)";
    const struct
    {
        bool fastmath;
        bool nativemath;
        const char* options;
        const char* kernel;
    } cases[] = {
        {true, true, "-cl-fast-relaxed-math -D USENATIVE -D CALLER=1", "nativeOn"},
        {true, false, "-cl-fast-relaxed-math -D CALLER=1", "nativeOff"},
        {false, true, "-D USENATIVE -D CALLER=1", "nativeOn"},
        {false, false, "-D CALLER=1", "nativeOff"},
    };
    for (const auto& c : cases)
    {
        // Set before the program is made, since the constructor both puts the options together and
        // builds.
        context().fastmath = c.fastmath;
        context().nativemath = c.nativemath;
        const Program program(context(), "-D CALLER=1", {source});
        EXPECT_EQ(program.buildOptions(), c.options);
        EXPECT_EQ(program.kernels().count(c.kernel), 1u) << c.options;
    }
}

TEST_F(ProgramTest, ASyntaxErrorLogsTheBuildLogAndFails)
{
    folder_.write("src_cl/k/broken.cl", "kernel void broken(global int* out) { out[0] = ; }");
    LogCapture log;
    try
    {
        loadProgram(context(), {"src_cl/k/broken.cl"}, false);
        FAIL() << "no exception";
    }
    catch (const Exception& e)
    {
        EXPECT_STREQ(e.text, "CL_BUILD_PROGRAM_FAILURE");
    }
    // The line count serves as "not found" for both positions, as no index can reach it; the
    // ASSERT_LT checks below rely on that.
    size_t buildLog = log.lines.size();
    size_t error = log.lines.size();
    for (size_t i = 0; i < log.lines.size(); ++i)
    {
        // rfind with position 0 matches only at the start of the line. The rest, the compiler's
        // text here and the file and line below, varies.
        if (log.lines[i].rfind("[INFO ]: CL program build log (device 0):\n", 0) == 0)
            buildLog = i;
        if (log.lines[i].rfind("[ERROR]: OpenCL error CL_BUILD_PROGRAM_FAILURE [-11]\nfile: ", 0) == 0)
            error = i;
    }
    ASSERT_LT(buildLog, log.lines.size());
    ASSERT_LT(error, log.lines.size());
    // The build log has to come first, so that the reason can be read before the error it led to.
    EXPECT_LT(buildLog, error);
    EXPECT_NE(log.lines[buildLog].find("error"), std::string::npos) << log.lines[buildLog];
    EXPECT_FALSE(log.contains("[INFO ]: OpenCL program executable has been built."));
}

TEST_F(ProgramTest, AMissingKernelNameFailsClearly)
{
    const Program program(context(), "", {copyKernel});
    try
    {
        program.kernel("nope");
        FAIL() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "Kernel not found: nope");
    }
}

// The define alone gives a text that is not empty, yet that must not be built in place of the
// missing file.
TEST_F(ProgramTest, AProgramWithoutItsSourceFileIsNotBuilt)
{
    ProgramOptions options;
    options.addDefine("X");
    EXPECT_THROW(loadProgram(context(), {"src_cl/k/missing.cl"}, false, options), std::runtime_error);
}

// The context has one device, so two binaries are one too many. Their bytes are no real program;
// the expected message shows that the count is checked before the runtime is given them.
TEST_F(ProgramTest, BinariesMustMatchTheDeviceCount)
{
    try
    {
        const Program program(context(), std::vector<std::vector<unsigned char>>{{1, 2}, {3, 4}});
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "The number of binaries does not match the number of devices in the context");
    }
}

TEST_F(ProgramTest, ADeviceBinaryBuildsLikeTheSource)
{
    const Program source(context(), "", {copyKernel});
    // Room for one size is enough only because the context has a single device; the runtime
    // reports one size per device and refuses a smaller space.
    size_t size = 0;
    ASSERT_EQ(clGetProgramInfo(source.handle(), CL_PROGRAM_BINARY_SIZES, sizeof(size), &size, nullptr),
              CL_SUCCESS);
    std::vector<unsigned char> binary(size);
    // This query fills memory the caller owns: it takes an array of pointers, one per device, and
    // each must already point to a block of the size asked for above.
    unsigned char* blocks[] = {binary.data()};
    ASSERT_EQ(clGetProgramInfo(source.handle(), CL_PROGRAM_BINARIES, sizeof(blocks), blocks, nullptr),
              CL_SUCCESS);
    LogCapture log;
    const Program fromBinary(context(), std::vector<std::vector<unsigned char>>{binary});
    EXPECT_EQ(fromBinary.kernels().count("copy"), 1u);
    EXPECT_TRUE(log.contains("[INFO ]: OpenCL program created, cl binaries loaded."));
}

// The integer 3 is refused at index 2, but the index still moves on, so 4.0f lands at index 3 and
// the next index is 4. The error stays set although the last argument was accepted.
TEST_F(ProgramTest, KernelArgsKeepCountingPastARejectedArgument)
{
    const Program program(context(), "", {R"(
kernel void four(global int* a, int b, global int* c, float d) { a[0] = b + (int)d; c[0] = 0; }
)"});
    Buffer buffer(context(), CL_MEM_READ_WRITE, sizeof(int));
    KernelArgs args(program.kernel("four"));
    // The third argument wants a buffer: a 4-byte integer is refused.
    args.arg(&buffer).arg(2).arg(3).arg(4.0f);
    EXPECT_NE(args.error(), CL_SUCCESS);
    EXPECT_EQ(args.nextIndex(), 4);

    KernelArgs good(program.kernel("four"));
    good.arg(&buffer).arg(2u).arg(&buffer).arg(4.0f);
    EXPECT_EQ(good.error(), CL_SUCCESS);
    // An index past the kernel's arguments is refused too.
    EXPECT_NE(good.arg(5).error(), CL_SUCCESS);
}

// Each of the 16 work-items writes 1 into its own slot, the barrier waits for them all, and item 0
// adds the slots up to 16.
TEST_F(ProgramTest, KernelArgsGiveLocalMemoryOfTheAskedSize)
{
    const Program program(context(), "", {R"(
kernel void sum(global int* out, local int* scratch) {
    scratch[get_local_id(0)] = 1;
    barrier(CLK_LOCAL_MEM_FENCE);
    if (get_local_id(0) == 0) { int s = 0; for (int i = 0; i < 16; ++i) s += scratch[i]; out[0] = s; }
}
)"});
    Buffer out(context(), CL_MEM_READ_WRITE, sizeof(int));
    // A local argument of no bytes is refused.
    EXPECT_NE(KernelArgs(program.kernel("sum")).arg(&out).localMemory(0).error(), CL_SUCCESS);
    // The arguments are set on the kernel itself, which is what the queue is given below, so the
    // chain has to be complete before the enqueue. It starts again at index 0 after the refused
    // attempt above.
    const KernelArgs args = KernelArgs(program.kernel("sum")).arg(&out).localMemory(16 * sizeof(int));
    ASSERT_EQ(args.error(), CL_SUCCESS);
    CommandQueue queue(context(), device());
    // Equal global and local sizes make one work-group, so there is one scratch block and a single
    // write to out.
    ASSERT_EQ(queue.enqueueNDRange(program.kernel("sum"), NDRange(16), NDRange(16)), CL_SUCCESS);
    int sum = 0;
    ASSERT_EQ(queue.readBuffer(out, &sum), CL_SUCCESS);
    EXPECT_EQ(sum, 16);
}
