/*
 * Loads the path tracer's scene files into device buffers, driven by a table that gives each
 * file's name, element size, access flags and size rule. Each file is read into host memory,
 * trimmed to whole elements or fitted to one fixed block, and copied into a new buffer. The
 * table's order is also the order of the returned buffers.
 */
#include "tests/cl_zarvex/RaytraceDataFiles.h"

#include "cvx/cl/Buffer.h"
#include "cvx/cl/Context.h"
#include "cvx/media/DataFiles.h"

#include <algorithm>
#include <cstdint>

namespace
{

constexpr cl_mem_flags readOnly = CL_MEM_READ_ONLY;
constexpr cl_mem_flags readWrite = CL_MEM_READ_WRITE;
constexpr auto whole = RaytraceFileSize::WholeElements;

// The element count is a 32-bit value: a file of 2^32 elements or more wraps, as the format does.
std::size_t wholeElementBytes(std::size_t fileSize, std::size_t elementSize)
{
    // The division drops a partial element at the end: 50 bytes of 16-byte elements give 3
    // elements, so 48 bytes.
    const auto count = static_cast<std::uint32_t>(fileSize / elementSize);
    return static_cast<std::size_t>(count) * elementSize;
}

// A short file is read as far as it goes; the rest of the block stays zero rather than whatever
// the host memory held.
std::string wholeBlock(const std::string& bytes, std::size_t blockSize)
{
    std::string block(blockSize, '\0');
    // The smaller size bounds the copy both ways: a 20-byte file leaves 12 zero bytes in a 32-byte
    // block, and a longer file is cut off at the block's end.
    std::copy_n(bytes.begin(), std::min(blockSize, bytes.size()), block.begin());
    return block;
}

} // namespace

// Callers see the rows only as positions in the loaded vector, so reordering them changes which
// buffer sits at which index. Too few rows would still compile and leave default entries at the
// end; too many would not compile.
const std::array<RaytraceDataFile, raytraceDataFileCount> raytraceDataFiles = {{
    {"dynamicVerts.dat", 16, readOnly, whole},
    {"dynamicNorms.dat", 16, readOnly, whole},
    {"dynamicTangs.dat", 16, readOnly, whole},
    {"tris.dat", 48, readWrite, whole},
    {"points.dat", 16, readWrite, whole},
    {"normals.dat", 16, readWrite, whole},
    {"tangents.dat", 16, readWrite, whole},
    {"uvs.dat", 8, readOnly, whole},
    {"matIds.dat", 4, readOnly, whole},
    {"materials.dat", 64, readOnly, whole},
    {"textureDiffuseMap.dat", 4, readOnly, whole},
    {"textureMaskMap.dat", 4, readOnly, whole},
    {"textureNormalMap.dat", 4, readOnly, whole},
    {"skybox_x_pos.dat", 4, readOnly, whole},
    {"skybox_x_neg.dat", 4, readOnly, whole},
    {"skybox_y_pos.dat", 4, readOnly, whole},
    {"skybox_y_neg.dat", 4, readOnly, whole},
    {"skybox_z_pos.dat", 4, readOnly, whole},
    {"skybox_z_neg.dat", 4, readOnly, whole},
    {"kdaabb.dat", 32, readOnly, RaytraceFileSize::OneBlock},
    {"kdnodepool.dat", 8, readOnly, whole},
    {"kdtriregistry.dat", 4, readOnly, whole},
    {"kdnodetriid.dat", 4, readOnly, whole},
    {"kdnodeAABBpp.dat", 4, readOnly, whole},
    {"kdnoderope.dat", 4, readOnly, whole},
}};

std::unique_ptr<cvx::cl::Buffer> newCopiedBuffer(cvx::cl::Context& context, cl_mem_flags flags,
                                                 std::size_t size, const void* host)
{
    char none = 0;
    // The runtime only reads from the host block.
    void* source = const_cast<void*>(host != nullptr && size > 0 ? host : &none);
    // CL_MEM_COPY_HOST_PTR copies the bytes while the buffer is being created, so the host block
    // may be freed as soon as this returns.
    return std::make_unique<cvx::cl::Buffer>(context, flags | CL_MEM_COPY_HOST_PTR, size, source);
}

std::unique_ptr<cvx::cl::Buffer> loadRaytraceDataFile(cvx::cl::Context& context, const zu::DataFolder& folder,
                                                      const RaytraceDataFile& file)
{
    const QXE::HeldBytes held = cvx::readDataFile(context.servedRun(), folder, file.name,
                                                  std::string("path tracer data ") + file.name);
    if (file.size == RaytraceFileSize::OneBlock)
    {
        const std::string block = wholeBlock(held.bytes, file.elementSize);
        // The block is a local, which suffices because its contents are copied before it goes out
        // of scope.
        return newCopiedBuffer(context, file.flags, block.size(), block.data());
    }
    return newCopiedBuffer(context, file.flags, wholeElementBytes(held.bytes.size(), file.elementSize),
                           held.bytes.data());
}

std::vector<std::unique_ptr<cvx::cl::Buffer>> loadRaytraceDataFiles(cvx::cl::Context& context,
                                                                    const zu::DataFolder& folder)
{
    std::vector<std::unique_ptr<cvx::cl::Buffer>> buffers;
    buffers.reserve(raytraceDataFiles.size());
    // Buffer i belongs to row i of the table. If a load throws, the vector releases the buffers
    // already made.
    for (const RaytraceDataFile& file : raytraceDataFiles)
        buffers.push_back(loadRaytraceDataFile(context, folder, file));
    return buffers;
}
