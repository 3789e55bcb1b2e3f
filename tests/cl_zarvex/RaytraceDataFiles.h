#pragma once

#include <CL/cl.h>
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace cvx::cl
{
class Buffer;
class Context;
} // namespace cvx::cl

namespace zu
{
class DataFolder;
}

// The path tracer's prepared scene: 25 raw little-endian files, each read whole into one device
// buffer. The host never looks inside an element; the kernels own the layouts (rt_types.cl).
enum class RaytraceFileSize
{
    // The buffer holds as many whole elements as the file does; bytes past the last are ignored.
    WholeElements,
    // The buffer is exactly one element; a shorter file leaves the rest zero.
    OneBlock
};

struct RaytraceDataFile
{
    const char* name;
    std::size_t elementSize;
    cl_mem_flags flags; // combined with CL_MEM_COPY_HOST_PTR
    RaytraceFileSize size;
};

constexpr std::size_t raytraceDataFileCount = 25;

// In the order they are read. The six sky faces are +x, -x, +y, -y, +z, -z.
extern const std::array<RaytraceDataFile, raytraceDataFileCount> raytraceDataFiles;

// Below the read folder.
inline const char* const raytraceDataFolder = "media/desktop/qxe_benchmarkdata";

// A buffer created from host memory (CL_MEM_COPY_HOST_PTR added to flags). A size of 0 still
// passes a valid pointer, so the runtime refuses the size ("CL_INVALID_BUFFER_SIZE").
std::unique_ptr<cvx::cl::Buffer> newCopiedBuffer(cvx::cl::Context& context, cl_mem_flags flags,
                                                 std::size_t size, const void* host);

// One file of a folder of the context's run into a new buffer, read as every data file is
// (cvx::readDataFile): the host copy is charged to the run's budget while it is held. A missing file
// throws std::runtime_error "File not found: <path>"; a file of fewer bytes than one whole element
// gives a zero-size buffer, which cvx::cl::Exception "CL_INVALID_BUFFER_SIZE" refuses.
std::unique_ptr<cvx::cl::Buffer> loadRaytraceDataFile(cvx::cl::Context& context, const zu::DataFolder& folder,
                                                      const RaytraceDataFile& file);

// All files of the folder, in table order.
std::vector<std::unique_ptr<cvx::cl::Buffer>> loadRaytraceDataFiles(cvx::cl::Context& context,
                                                                    const zu::DataFolder& folder);
