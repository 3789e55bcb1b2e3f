/*
 * Sorts pairs on the device by splitting them on one key bit at a time, swapping the roles of two
 * buffers after each pass. The flag, offset and total buffers are shared with an owned prefix
 * scan, which holds only raw pointers to them. The calls therefore go build, resize, setBuffers,
 * run, and a new resize needs a new setBuffers before the next run.
 */
#include "tests/cl_zarvex/RTM_Radix_INT.h"

#include "cvx/cl/Buffer.h"
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"
#include "tests/cl_zarvex/RTM_Types.h"

#include <cstdint>
#include <utility>

namespace
{

constexpr int keyBits = 32;
constexpr size_t flagBytes = sizeof(int32_t);

} // namespace

RTM_Radix_INT::RTM_Radix_INT() = default;

RTM_Radix_INT::~RTM_Radix_INT() = default;

void RTM_Radix_INT::build(int deviceIndex, cvx::cl::Context* context, cvx::cl::CommandQueue* queue,
                          bool binary)
{
    // RADIXATOMICSEQWG: the work-group size of the program's 4-bit-digit kernels.
    buildProgram(deviceIndex, context, queue, binary, {"src_cl/desktop/rt_qxe/rtm_radix_int2_s1.cl"},
                 "-D RADIXATOMICSEQWG=64 ");
    keyWriteKernel = kernel("radixKeyWrite");
    offsetCalcKernel = kernel("radixOffsetCalc");
    scatterKernel = kernel("radixScatter");
    binningKernel = kernel("radixBinning16");
    scatter16Kernel = kernel("radixScatter16");
    countKernel = kernel("radixCount16");
    splitKernel = kernel("radixSplit16");
    atomicTestKernel = kernel("atomicTest");
    scanBlockKernel = kernel("scanBlock_INT");
    scanBlockAddKernel = kernel("scanBlockAdd_INT");
    // resize, setBuffers and releaseBuffers use the scan, so it has to exist before them.
    scan = std::make_unique<RTM_Scan_INTSUM>();
    scan->build(deviceIndex, context, queue, binary);
}

void RTM_Radix_INT::resize(int count, int workGroupSize)
{
    this->count = count;
    this->workGroupSize = workGroupSize;
    // OpenCL refuses buffers of zero bytes, so an empty sort allocates none, while the scan below
    // is still told to become unsized.
    if (count > 0)
    {
        flagBuffer = newBuffer(count * flagBytes);
        offsetBuffer = newBuffer(count * flagBytes);
    }
    // The scan's kernels are compiled for groups of 128, and it receives the same work-group size
    // as the sort.
    scan->resize(count, workGroupSize);
}

void RTM_Radix_INT::setBuffers(cvx::cl::Buffer** elementSlot, cvx::cl::Buffer** tempSlot)
{
    if (count == 0)
        return;
    keysIn = *elementSlot;
    resultSlot = elementSlot;
    this->tempSlot = tempSlot;
    ownsTemp = tempSlot == nullptr;
    if (ownsTemp)
    {
        ownTemp = newBuffer(keysIn->size());
        keysOut = ownTemp.get();
    }
    else
    {
        keysOut = *tempSlot;
    }
    // Made before the scan is bound, since the scan keeps this address for its grand total.
    totalBuffer = newBuffer(flagBytes);
    scan->setBuffers(flagBuffer.get(), offsetBuffer.get(), totalBuffer.get());
}

void RTM_Radix_INT::run()
{
    if (count == 0)
        return;
    uint32_t mask = 1;
    for (int pass = 0; pass < keyBits; ++pass)
    {
        runPass(static_cast<int>(mask));
        // The scattered pairs become the next input. After 32 swaps both pointers are back where
        // setBuffers put them, so run can be repeated without binding again.
        std::swap(keysIn, keysOut);
        // Moves the single set bit up by one; unsigned arithmetic keeps the step into bit 31 well
        // defined.
        mask = mask << 1 | mask >> (keyBits - 1);
    }
    // An even number of passes ends in the caller's own buffer.
    *resultSlot = keysIn;
}

void RTM_Radix_INT::runPass(int mask)
{
    const size_t global = static_cast<size_t>(rtm::roundUp(count, workGroupSize));
    const size_t local = static_cast<size_t>(workGroupSize);
    launch(*keyWriteKernel,
           cvx::cl::KernelArgs(*keyWriteKernel).arg(keysIn).arg(flagBuffer.get()).arg(mask).arg(count),
           global, local);
    // The scan writes to a separate buffer because the offset step still needs the flags. For key
    // bits 1, 0, 1, 0 the flags are 0, 1, 0, 1, the sums 0, 1, 1, 2 and the total 2, so a stable
    // split sends the pairs to positions 2, 0, 3, 1.
    scan->run();
    launch(*offsetCalcKernel,
           cvx::cl::KernelArgs(*offsetCalcKernel)
               .arg(offsetBuffer.get())
               .arg(flagBuffer.get())
               .arg(totalBuffer.get())
               .arg(count),
           global, local);
    launch(*scatterKernel,
           cvx::cl::KernelArgs(*scatterKernel).arg(keysIn).arg(keysOut).arg(offsetBuffer.get()).arg(count),
           global, local);
}

void RTM_Radix_INT::releaseBuffers()
{
    // A count of 0 turns setBuffers and run into no-ops until the next resize.
    count = 0;
    workGroupSize = 0;
    keysIn = nullptr;
    keysOut = nullptr;
    resultSlot = nullptr;
    tempSlot = nullptr;
    ownTemp.reset();
    flagBuffer.reset();
    offsetBuffer.reset();
    totalBuffer.reset();
    ownsTemp = false;
    scan->releaseBuffers();
}

void RTM_Radix_INT::releaseProgram()
{
    // The test allows a release without a build, or a second one. Buffers must be released
    // earlier, as releaseBuffers still needs the scan.
    if (scan)
        scan->releaseProgram();
    scan.reset();
    forgetProgram({&keyWriteKernel, &offsetCalcKernel, &scatterKernel, &binningKernel, &scatter16Kernel,
                   &countKernel, &splitKernel, &atomicTestKernel, &scanBlockKernel, &scanBlockAddKernel});
}
