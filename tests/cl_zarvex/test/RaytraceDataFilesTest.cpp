/*
 * Checks how the path tracer's data files become OpenCL buffers: their sizes, padding and
 * refusals, and the table that lists them. Most tests put files in a scratch folder and load them
 * through FolderRun, which lends its run to the shared device context; contents are then read back
 * and compared with the bytes written. The last two tests load whole folders in table order, so a
 * buffer's index is also its table index. Since the context holds one run pointer, only one
 * FolderRun may be live at a time.
 */
#include "tests/cl_zarvex/RaytraceDataFiles.h"

#include "cvx/cl/Base.h"
#include "engine/files/IOException.h"
#include "tests/cl_zarvex/test/CalculatorFixture.h"
#include "zu/ConfinedOpen.h"
#include "zu/testing/Scratch.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace calctest;

namespace
{

// The result refers to the table entry itself, so the loop has to iterate by reference; a copy
// would dangle on return. A name absent from the table throws, which fails the test that misspelt
// it.
const RaytraceDataFile& fileNamed(const std::string& name)
{
    for (const RaytraceDataFile& file : raytraceDataFiles)
        if (name == file.name)
            return file;
    throw std::out_of_range(name);
}

// Bytes 0, 1, 2, ... so a read-back shows which part of the file arrived.
std::string countingBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(i + 1);
    // The values start at 1, so below 256 bytes no byte is zero and file content cannot be
    // mistaken for zero padding.
    return bytes;
}

std::string readBack(const cvx::cl::Buffer& buffer)
{
    cvx::cl::CommandQueue queue(Device::instance().context(), Device::instance().context().device(0));
    std::string bytes(buffer.size(), '\0');
    // A failed read is recorded without stopping, because the ASSERT macros need a function
    // returning void; the caller then compares whatever the string holds.
    EXPECT_EQ(queue.readBuffer(buffer, bytes.data()), CL_SUCCESS);
    return bytes;
}

// The files of a folder as the plug-in reads them: for a run of the folder's own, which the
// context serves while they are read.
struct FolderRun
{
    explicit FolderRun(const std::string& folder) : run(folder, "", nullptr)
    {
        // The run is already constructed here, and the destructor clears the pointer before the
        // run is destroyed, so the context never keeps a dangling one. Clearing does not restore
        // an earlier pointer: a second, nested FolderRun would leave the first without its run.
        Device::instance().context().run = &run;
    }
    ~FolderRun() { Device::instance().context().run = nullptr; }

    std::unique_ptr<cvx::cl::Buffer> load(const RaytraceDataFile& file)
    {
        return loadRaytraceDataFile(Device::instance().context(), run.readFolder(), file);
    }

    QXE::RunContext run;
};

std::string clErrorOf(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const cvx::cl::Exception& error)
    {
        // Only OpenCL errors become text; an exception of another type passes through and fails
        // the test as uncaught.
        return error.what();
    }
    return "";
}

} // namespace

TEST(RaytraceDataFiles, BuffersHoldWholeElementsOfWhatTheFilesHold)
{
    struct Case
    {
        const char* file;
        size_t fileBytes;
        size_t bufferBytes;
        size_t bytesFromFile;
    };
    const Case cases[] = {{"tris.dat", 100, 96, 96},  // two 48-byte triangles, the rest ignored
                          {"uvs.dat", 12, 8, 8},      // one pair of coordinates
                          {"matIds.dat", 4, 4, 4},    // exactly one element
                          {"kdaabb.dat", 64, 32, 32}, // only the first 32 bytes are the box
                          {"kdaabb.dat", 32, 32, 32}, // the box alone
                          {"kdaabb.dat", 20, 32, 20}, // short: the rest of the box is zero
                          {"kdaabb.dat", 0, 32, 0},   // empty: an all-zero box
                          {"materials.dat", 130, 128, 128}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.file << " of " << c.fileBytes << " bytes");
        const std::string folder = zutest::scratchFolder().string();
        const std::string content = countingBytes(c.fileBytes);
        zutest::writeBytes(folder + "/" + c.file, content);
        // The temporary FolderRun ends with this statement, so the buffer is read back when the
        // context no longer has a run.
        const auto buffer = FolderRun(folder).load(fileNamed(c.file));
        ASSERT_EQ(buffer->size(), c.bufferBytes);
        std::string expected = content.substr(0, c.bytesFromFile);
        // Pads only the short box cases: for 20 bytes, the expected content is 1 to 20 followed by
        // 12 zeros. In the other cases bytesFromFile already equals bufferBytes, or is 0 and gives
        // 32 zeros.
        expected.resize(c.bufferBytes, '\0');
        EXPECT_EQ(readBack(*buffer), expected);
    }
}

TEST(RaytraceDataFiles, AFileShorterThanOneElementGivesTheZeroSizeBufferError)
{
    // One byte short of a 48-byte triangle, an empty file, and a short point file: each holds zero
    // whole elements, and OpenCL rejects a buffer of size zero. Unlike kdaabb.dat above, these
    // files are not padded.
    const std::pair<const char*, size_t> cases[] = {
        {"tris.dat", 47}, {"materials.dat", 0}, {"points.dat", 15}};
    for (const auto& [name, size] : cases)
    {
        const std::string folder = zutest::scratchFolder().string();
        zutest::writeBytes(folder + "/" + name, countingBytes(size));
        EXPECT_EQ(clErrorOf([&] { FolderRun(folder).load(fileNamed(name)); }),
                  std::string("CL_INVALID_BUFFER_SIZE"))
            << name;
    }
}

TEST(RaytraceDataFiles, AMissingFileIsNamedWithItsPath)
{
    const std::string folder = zutest::scratchFolder().string();
    for (const char* name : {"skybox_z_neg.dat", "kdaabb.dat"})
        EXPECT_EQ(zutest::messageOf<std::runtime_error>([&] { FolderRun(folder).load(fileNamed(name)); }),
                  "File not found: " + folder + "/" + name);
}

// The files are read as every data file of a run is: a link out of the folder is refused naming
// it, and a file the run's budget cannot hold is refused on its size before a byte of it is read.
TEST(RaytraceDataFiles, FilesAreConfinedAndSizedBeforeTheyAreRead)
{
    const std::string scratch = zutest::scratchFolder().string();
    const std::string folder = scratch + "/data";
    const std::string outside = scratch + "/tris.dat";
    // Two whole triangles, a size that would load, so the refusal can come only from the link.
    zutest::writeBytes(outside, countingBytes(96));
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(outside, folder + "/tris.dat");
    zutest::writeBytes(folder + "/points.dat", "");
    // Grows the empty file to 1 GiB, the 1073741824 bytes in the message below, without the test
    // writing that content.
    std::filesystem::resize_file(folder + "/points.dat", 1ull << 30);
    FolderRun reader(folder);
    EXPECT_EQ(zutest::messageOf<QXE::FileRefusedException>([&] { reader.load(fileNamed("tris.dat")); }),
              "path 'tris.dat' refused: a link leads outside the data folder");
    const std::string refusal = [&]
    {
        try
        {
            reader.load(fileNamed("points.dat"));
        }
        catch (const QXE::RunStop& stop)
        {
            return stop.text;
        }
        return std::string();
    }();
    // Only the start is compared, since the text goes on to name the limit.
    EXPECT_EQ(
        refusal.rfind("script stopped: path tracer data points.dat needs 1073741824 bytes, past the ", 0), 0u)
        << refusal;
    // Both refusals went through this one run, and neither may leave bytes charged to its budget.
    EXPECT_EQ(reader.run.budget().used(), 0u);
}

TEST(RaytraceDataFiles, TheTableFollowsTheFormat)
{
    // Order matters as well as the count: the folder test below picks tris.dat by its index, 3.
    ASSERT_EQ(raytraceDataFiles.size(), 25u);
    EXPECT_STREQ(raytraceDataFiles.front().name, "dynamicVerts.dat");
    EXPECT_STREQ(raytraceDataFiles.back().name, "kdnoderope.dat");
    // The triangle and corner streams the frame rewrites are the only writable ones.
    for (const RaytraceDataFile& file : raytraceDataFiles)
    {
        const std::string name = file.name;
        const bool writable =
            name == "tris.dat" || name == "points.dat" || name == "normals.dat" || name == "tangents.dat";
        EXPECT_EQ(file.flags, writable ? cl_mem_flags(CL_MEM_READ_WRITE) : cl_mem_flags(CL_MEM_READ_ONLY))
            << name;
    }
    EXPECT_STREQ(raytraceDataFolder, "media/desktop/qxe_benchmarkdata");
}

TEST(RaytraceDataFiles, AllFilesOfTheTestFolderLoadWhole)
{
    const std::string folder = fixtureFolder();
    FolderRun reader(folder);
    const auto buffers = loadRaytraceDataFiles(Device::instance().context(), reader.run.readFolder());
    ASSERT_EQ(buffers.size(), raytraceDataFiles.size());
    for (size_t i = 0; i < buffers.size(); ++i)
        EXPECT_EQ(buffers[i]->size(), std::filesystem::file_size(folder + "/" + raytraceDataFiles[i].name))
            << raytraceDataFiles[i].name;
    EXPECT_EQ(readBack(*buffers[3]), zutest::readBytes(folder + "/tris.dat"));
}

TEST(RaytraceDataFiles, AllFilesOfTheBundleLoad)
{
    const std::string folder = std::string(CORVANE_BUNDLE_DIR) + "/data/cvx/media/desktop/qxe_benchmarkdata";
    FolderRun reader(folder);
    const auto buffers = loadRaytraceDataFiles(Device::instance().context(), reader.run.readFolder());
    ASSERT_EQ(buffers.size(), raytraceDataFiles.size());
    size_t total = 0;
    for (size_t i = 0; i < buffers.size(); ++i)
    {
        const RaytraceDataFile& file = raytraceDataFiles[i];
        const size_t fileBytes = std::filesystem::file_size(folder + "/" + file.name);
        // A one-block file gives one element whatever its length; for others the integer division
        // drops a partial last element, as 100 / 48 * 48 gives 96.
        const size_t expected = file.size == RaytraceFileSize::OneBlock
                                    ? file.elementSize
                                    : fileBytes / file.elementSize * file.elementSize;
        EXPECT_EQ(buffers[i]->size(), expected) << file.name;
        total += buffers[i]->size();
    }
    // The generated set is about 90 MB.
    EXPECT_GT(total, size_t(50) << 20);
}
