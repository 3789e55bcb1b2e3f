/*
 * Places an input image as a turned, scaled parallelogram and records the commands that draw it.
 * The static kernel is shared by the nodes and has to be built before process records it. Each
 * evaluation derives a corner and two edge vectors, rewrites the host span tables in place, then
 * records their upload ahead of the kernel that receives both buffers. The recorded writes point
 * into those tables, so the tables must stay put until the queue is flushed.
 */
#include "tests/cl_morlund/TransformNode.h"

#include "cvx/cl/Buffer.h"
#include "cvx/cl/Kernel.h"
#include "tests/cl_morlund/OClEnvironment.h"
#include "tests/cl_morlund/WorkQueue.h"

#include <cmath>

cvx::cl::Kernel* TransformNode::kernel = nullptr;

namespace
{

constexpr float radiansPerDegree = 0.017453292f;
// Edges this close to vertical (or horizontal) give no usable slope.
constexpr double degenerateEdge = 0.00001;

// Element i runs from start + i * slope over width, clipped to 0 and limit. With start -5, width
// 20, slope 1 and limit 10, element 0 becomes 0 to 10, while element 20 gets lo 15 and hi 10, an
// inverted span that holds no pixel.
void fillSpans(std::vector<TransformNode::Span>& table, float start, float width, float slope, int limit)
{
    for (size_t i = 0; i < table.size(); ++i)
    {
        const float g = static_cast<float>(i) * slope + start;
        float m = g + width;
        // Negated so that a NaN also ends at limit; as lo then falls to 0, such a span covers
        // everything.
        if (!(m < static_cast<float>(limit)))
            m = static_cast<float>(limit);
        table[i].lo = g > 0 ? g : 0;
        table[i].hi = m > 0 ? m : 0;
    }
}

} // namespace

void TransformNode::buildProgram(const ProgramSetting& setting)
{
    kernel = &loadEnvironmentProgram(setting, {"src_cl/desktop/videoProc/quaternion.cl",
                                               "src_cl/desktop/videoProc/transformImage.cl"})
                  .kernel("transformImage");
}

// The tables start out covering the whole output, so a first evaluation whose edges are
// degenerate (90 degrees) still draws.
TransformNode::TransformNode(OClEnvironment& environment, int outputWidth, int outputHeight)
    : DeviceNode(environment), outputWidth(outputWidth), outputHeight(outputHeight),
      columnSpans(static_cast<size_t>(outputWidth), Span{0.0f, static_cast<float>(outputHeight)}),
      rowSpans(static_cast<size_t>(outputHeight), Span{0.0f, static_cast<float>(outputWidth)})
{
    cvx::cl::Context& context = environment.context();
    columnBuffer =
        std::make_unique<cvx::cl::Buffer>(context, CL_MEM_READ_ONLY, columnSpans.size() * sizeof(Span));
    rowBuffer = std::make_unique<cvx::cl::Buffer>(context, CL_MEM_READ_ONLY, rowSpans.size() * sizeof(Span));
}

TransformNode::~TransformNode() = default;

void TransformNode::computeSpans(float ox, float oy, float ux, float uy, float vx, float vy)
{
    if (std::fabs(static_cast<double>(ux)) < degenerateEdge ||
        std::fabs(static_cast<double>(vy)) < degenerateEdge)
        return;
    // b1 and b2 are where the edges along U, through O and O + V, cross x = 0; the column spans
    // lie between them. For O (270, 215), U (100, 0) and V (0, 50) they are 215 and 265.
    const float slope1 = uy / ux;
    const float b1 = oy - (ox / ux) * uy;
    const float b2 = (oy + vy) - ((ox + vx) / ux) * uy;
    fillSpans(columnSpans, b2 < b1 ? b2 : b1, std::fabs(b2 - b1), slope1, outputHeight);

    // The same with the axes swapped: the edges along V bound each row, in that example from 270
    // to 370.
    const float slope2 = vx / vy;
    const float a1 = ox - (oy / vy) * vx;
    const float a2 = (ox + ux) - ((oy + uy) / vy) * vx;
    fillSpans(rowSpans, a2 < a1 ? a2 : a1, std::fabs(a2 - a1), slope2, outputWidth);
}

void TransformNode::process()
{
    const auto& position = requireAttribute<VectorAttribute<2, float>>(*this, 0, "transformNode");
    const float angle = requireAttribute<ValueAttribute<float>>(*this, 1, "transformNode").value;
    const auto& scale = requireAttribute<VectorAttribute<2, float>>(*this, 2, "transformNode");
    cvx::cl::Image2D* input = requireAttribute<ImageAttribute>(*this, 3, "transformNode").image();
    cvx::cl::Image2D* output = requireAttribute<ImageAttribute>(*this, 4, "transformNode").image();
    OClQueue& queue = queueOf(*this, 6, "transformNode");
    if (!input || !output)
        return;
    const float w = static_cast<float>(input->width());
    const float h = static_cast<float>(input->height());
    const float sx = scale.values[0];
    const float sy = scale.values[1];

    const float r = (360 - angle) * radiansPerDegree;
    const float c = std::cos(r);
    const float s = std::sin(r);
    const float ux = c * (w * sx);
    const float uy = s * (w * sx);
    const float vx = -s * (h * sy);
    const float vy = c * (h * sy);
    // Half of U + V leads from O to the centre. A 200 by 100 input at scale 0.5 and angle 0 has U
    // (100, 0) and V (0, 50), so the offset is (50, 25) and position (320, 240) puts O at (270,
    // 215).
    float cx = (ux + vx) / 2;
    float cy = (uy + vy) / 2;
    if (auto* pivot = dynamic_cast<VectorAttribute<2, float>*>(getAttribute(5)))
    {
        cx = sx * pivot->values[0];
        cy = sy * pivot->values[1];
    }
    const float ox = position.values[0] - cx;
    const float oy = position.values[1] - cy;
    computeSpans(ox, oy, ux, uy, vx, vy);

    queue.record<OClWriteBuffer>(columnBuffer.get(), columnSpans.data(), false);
    queue.record<OClWriteBuffer>(rowBuffer.get(), rowSpans.data(), false);
    queue
        .record<OClKernel>(kernel, false,
                           WorkRange(static_cast<size_t>(outputWidth), static_cast<size_t>(outputHeight)),
                           WorkRange())
        .arg(ox)
        .arg(oy)
        .arg(1 / sx)
        .arg(1 / sy)
        .arg(r)
        .arg(columnBuffer.get())
        .arg(rowBuffer.get())
        .arg(input)
        .arg(output);
}
