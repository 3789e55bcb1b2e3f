/*
 * Records the OpenCL launches for mixing, masking, mosaic and colour conversion; target matching
 * just sets kernel arguments. Each buildProgram stores its kernels in static members shared by the
 * nodes of that type, so it must run before process. process fetches its images and values from
 * numbered attributes, and launch ranges follow from the image sizes. MosaicNode and
 * TargetMatchingNode also keep working memory from one evaluation to the next.
 */
#include "tests/cl_morlund/ImageFilterNodes.h"

#include "cvx/cl/Buffer.h"
#include "cvx/cl/Kernel.h"
#include "tests/cl_morlund/OClEnvironment.h"
#include "tests/cl_morlund/WorkQueue.h"

#include <cmath>

cvx::cl::Kernel* MixNode::kernel = nullptr;
cvx::cl::Kernel* MaskNode::kernel = nullptr;
cvx::cl::Kernel* MosaicNode::horizontalKernel = nullptr;
cvx::cl::Kernel* MosaicNode::verticalKernel = nullptr;
cvx::cl::Kernel* MosaicNode::finishKernel = nullptr;
cvx::cl::Kernel* ConvertColorNode::kernel = nullptr;
cvx::cl::Kernel* TargetMatchingNode::kernel = nullptr;

namespace
{

const char* const sourceFolder = "src_cl/desktop/videoProc/";

cvx::cl::Program& load(const ProgramSetting& setting, const char* file)
{
    return loadEnvironmentProgram(setting, {std::string(sourceFolder) + file});
}

// Throws when the attribute holds no image, so process stops before it records a launch. A mask
// node without its third image reports "mask node: attribute 2 holds no image".
cvx::cl::Image2D* imageOf(Node& node, int id, const char* kind)
{
    cvx::cl::Image2D* image = requireAttribute<ImageAttribute>(node, id, kind).image();
    if (!image)
        throw std::runtime_error(std::string(kind) + " node: attribute " + std::to_string(id) +
                                 " holds no image");
    return image;
}

WorkRange sizeOf(const cvx::cl::Image2D* image)
{
    return WorkRange(image->width(), image->height());
}

// Rounds up so that a partial tile at the edge counts: 640 pixels in tiles of 48 give 13.33, hence
// 14. The tile must be above 0, which MosaicNode checks first.
int tilesOf(int length, int tile)
{
    return static_cast<int>(std::ceil(static_cast<float>(length) / tile));
}

} // namespace

void MixNode::buildProgram(const ProgramSetting& setting)
{
    kernel = &load(setting, "mixKernel.cl").kernel("mixKernel");
}

void MixNode::process()
{
    // Errors raised for this node's attributes call it "fade", not mix.
    cvx::cl::Image2D* output = imageOf(*this, 0, "fade");
    cvx::cl::Image2D* first = imageOf(*this, 1, "fade");
    cvx::cl::Image2D* second = imageOf(*this, 2, "fade");
    const float factor = requireAttribute<ValueAttribute<float>>(*this, 3, "fade").value;
    // The global range is left empty at first and set at the end to one work item per output
    // pixel.
    queueOf(*this, 4, "fade")
        .record<OClKernel>(kernel, false, WorkRange(), WorkRange())
        .arg(output)
        .arg(first)
        .arg(second)
        .arg(factor)
        .setGlobalRange(sizeOf(output));
}

void MaskNode::buildProgram(const ProgramSetting& setting)
{
    kernel = &load(setting, "maskKernel.cl").kernel("maskKernel");
}

void MaskNode::process()
{
    cvx::cl::Image2D* output = imageOf(*this, 0, "mask");
    cvx::cl::Image2D* picture = imageOf(*this, 1, "mask");
    cvx::cl::Image2D* mask = imageOf(*this, 2, "mask");
    // The range follows the output, whatever the sizes of the picture and the mask.
    queueOf(*this, 3, "mask")
        .record<OClKernel>(kernel, false, WorkRange(), WorkRange())
        .arg(output)
        .arg(picture)
        .arg(mask)
        .setGlobalRange(sizeOf(output));
}

void MosaicNode::buildProgram(const ProgramSetting& setting)
{
    cvx::cl::Program& program = load(setting, "mosaicKernel.cl");
    program.kernel("mosaicKernel");
    horizontalKernel = &program.kernel("mosaicKernelHorizontal");
    verticalKernel = &program.kernel("mosaicKernelVertical");
    finishKernel = &program.kernel("mosaicKernelFinish");
}

MosaicNode::MosaicNode(OClEnvironment& environment) : DeviceNode(environment) {}
MosaicNode::~MosaicNode() = default;

void MosaicNode::process()
{
    cvx::cl::Image2D* input = imageOf(*this, 0, "mosaic");
    cvx::cl::Image2D* output = imageOf(*this, 1, "mosaic");
    const int tw = requireAttribute<ValueAttribute<int>>(*this, 2, "mosaic").value;
    const int th = requireAttribute<ValueAttribute<int>>(*this, 3, "mosaic").value;
    OClQueue& queue = queueOf(*this, 4, "mosaic");
    // A side of 0 would divide by zero in tilesOf and a negative one would give a negative tile
    // count, so nothing is recorded and the output stays as it was.
    if (tw <= 0 || th <= 0)
        return;
    const int w = static_cast<int>(input->width());
    const int h = static_cast<int>(input->height());
    const int tilesX = tilesOf(w, tw);
    const int tilesY = tilesOf(h, th);

    // The table has 16 bytes for each tile column of each image row: 640 x 360 with tiles 16 wide
    // needs 360 * 40 * 16 = 230400 bytes.
    const size_t bytes = static_cast<size_t>(h) * static_cast<size_t>(tilesX) * 16;
    // A table that is big enough is reused, so it grows but does not shrink. The old one is
    // released before its charge is replaced, so the two are not held at once.
    if (!tileBuffer || tileBuffer->size() < bytes)
    {
        tileBuffer.reset();
        tileMemory.replace(bytes, "mosaic tile table of " + std::to_string(bytes) + " bytes");
        tileBuffer = std::make_unique<cvx::cl::Buffer>(environment.context(), CL_MEM_READ_WRITE, bytes);
    }
    // The three launches share the table and must keep this order. The first covers tile columns
    // by image rows, the second tile columns by tile rows, the last the full w x h pixels.
    queue.record<OClKernel>(horizontalKernel, false, WorkRange(), WorkRange())
        .arg(input)
        .arg(tileBuffer.get())
        .arg(tw)
        .arg(w)
        .setGlobalRange(WorkRange(tilesX, h));
    queue.record<OClKernel>(verticalKernel, false, WorkRange(), WorkRange())
        .arg(tileBuffer.get())
        .arg(th)
        .arg(tw * th)
        .arg(h)
        .setGlobalRange(WorkRange(tilesX, tilesY));
    queue.record<OClKernel>(finishKernel, false, WorkRange(), WorkRange())
        .arg(output)
        .arg(tileBuffer.get())
        .arg(tw * th)
        .arg(tilesX)
        .arg(tw)
        .arg(th)
        .setGlobalRange(WorkRange(w, h));
}

void ConvertColorNode::buildProgram(const ProgramSetting& setting)
{
    cvx::cl::Program& program = load(setting, "colorConvert.cl");
    program.kernel("clRGBtoHSV");
    program.kernel("clHSVtoRGB");
    kernel = &program.kernel("modifyHUE");
}

void ConvertColorNode::process()
{
    cvx::cl::Image2D* input = imageOf(*this, 0, "convertColor");
    cvx::cl::Image2D* output = imageOf(*this, 1, "convertColor");
    OClQueue& queue = queueOf(*this, 6, "convertColor");
    // Checked after the images and the queue are fetched, so a missing one raises its error
    // whatever the mode. A mode other than 2 records nothing and leaves the output unchanged.
    if (requireAttribute<ValueAttribute<int>>(*this, 2, "convertColor").value != 2)
        return;
    queue.record<OClKernel>(kernel, false, WorkRange(), WorkRange())
        .arg(input)
        .arg(output)
        .arg(requireAttribute<ValueAttribute<float>>(*this, 3, "convertColor").value)
        .arg(requireAttribute<ValueAttribute<float>>(*this, 4, "convertColor").value)
        .arg(requireAttribute<ValueAttribute<float>>(*this, 5, "convertColor").value)
        .setGlobalRange(sizeOf(input));
}

void TargetMatchingNode::buildProgram(const ProgramSetting& setting)
{
    kernel = &load(setting, "targetMatching.cl").kernel("targetMatching");
}

TargetMatchingNode::TargetMatchingNode(OClEnvironment& environment) : DeviceNode(environment) {}
TargetMatchingNode::~TargetMatchingNode() = default;

void TargetMatchingNode::process()
{
    cvx::cl::Image2D* frame = imageOf(*this, 0, "targetMatching");
    cvx::cl::Image2D* target = imageOf(*this, 1, "targetMatching");
    cvx::cl::Image2D* mask = imageOf(*this, 2, "targetMatching");
    // Made on the first evaluation, with that frame's size and format, then kept by the node for
    // later ones.
    if (!workImage)
    {
        // Without host pixels, flags that ask to take them would make the creation fail.
        const cl_mem_flags flags = frame->flags() & ~cl_mem_flags(CL_MEM_COPY_HOST_PTR | CL_MEM_USE_HOST_PTR);
        // Four bytes are charged per pixel, so a 640 x 360 frame takes 921600 bytes.
        workMemory.replace(4ull * frame->width() * frame->height(), "targetMatching working image");
        workImage = std::make_unique<cvx::cl::Image2D>(environment.context(), flags, frame->format(),
                                                       frame->width(), frame->height());
    }
    // Arguments only: this node records no launch, and their errors are not reported.
    cvx::cl::KernelArgs(*kernel).arg(frame).arg(target).arg(workImage.get()).arg(mask);
}

void buildInvertColorProgram(const ProgramSetting& setting)
{
    // The kernel is requested but not kept; no node in this file launches it.
    load(setting, "invertColor.cl").kernel("invertColor");
}
