// The denoiser's program on PoCL: summed-area tables through each of the three transposes, and the
// guided filter's behaviour on flat and edged images.
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"
#include "tests/cl_zarvex/RaytraceRecords.h"
#include "tests/cl_zarvex/test/PrimitiveTestSupport.h"

#include <cmath>
#include <cstring>

namespace
{

// Runs the filter kernels on device buffers and compares what comes back with sums made on the
// host. A summed-area table is built by a scan, a transpose, a second scan and a second transpose,
// with two buffers swapping roles. The table tests check it against a float sum that must match
// exactly and a double sum that it only has to approach. The fixture builds the same table twice
// inside the whole filter, once from its input data and once from the fitted values. Table buffers
// hold four layers back to back, so an element sits at layer * pixels + y * width + x.
constexpr int layers = 4;

using rt::Float4;

// The filter program, built once for the test program.
cvx::cl::Program& filterProgram()
{
    // Built on the first call and kept for the rest of the run, so the tests share a single
    // compilation. If loading throws, the static stays uninitialised and the next call tries
    // again.
    static std::unique_ptr<cvx::cl::Program> program = cvx::cl::loadProgram(
        rtmtest::Device::instance().context(), {"src_cl/desktop/rt_qxe/rt_filtersmall.cl"}, false);
    return *program;
}

enum class Transpose
{
    Global,
    Local16,
    Local8
};

struct TransposeCase
{
    Transpose transpose;
    const char* kernel;
    // The work-group size handed to the flip. It has to divide the flip's range in both passes,
    // which swap width and height.
    cvx::cl::NDRange local;
};

// The tests pick entries by position: 0 is the table the others are compared with, 1 and 2 are the
// tiled variants, and 1 also serves the whole filter. Reordering the rows changes what is tested.
const TransposeCase transposes[] = {
    {Transpose::Global, "guidedFilterTransposeGlobal", cvx::cl::NDRange()},
    {Transpose::Local16, "guidedFilterTransposeLocal16x16", cvx::cl::NDRange(16, 16, 1)},
    {Transpose::Local8, "guidedFilterTransposeLocal8x8", cvx::cl::NDRange(8, 8, 1)},
};

// Returns void because ASSERT_EQ leaves by a plain return. A failure therefore ends only this
// function: the test is marked as failed, but the caller goes on to its next kernel.
void enqueue(const cvx::cl::Kernel& kernel, const cvx::cl::KernelArgs& args, const cvx::cl::NDRange& global,
             const cvx::cl::NDRange& local = cvx::cl::NDRange())
{
    // Argument errors are checked before the launch, so a badly bound kernel is reported as such
    // and is not enqueued.
    ASSERT_EQ(args.error(), CL_SUCCESS) << kernel.name();
    ASSERT_EQ(rtmtest::Device::instance().queue().enqueueNDRange(kernel, global, local), CL_SUCCESS)
        << kernel.name();
}

// The four kernels of a table in the order the frame enqueues them; x ends as its table.
void summedAreaTable(const TransposeCase& transpose, int width, int height, cvx::cl::Buffer& x,
                     cvx::cl::Buffer& scratch)
{
    const cvx::cl::Program& program = filterProgram();
    const cvx::cl::Kernel& scan = program.kernel("guidedFilterSAT");
    const cvx::cl::Kernel& flip = program.kernel(transpose.kernel);
    // One work-item for each column of each layer, summing down the height from x into scratch.
    enqueue(scan, cvx::cl::KernelArgs(scan).arg(width).arg(height).arg(&x).arg(&scratch),
            cvx::cl::NDRange(width, layers));
    // Turns rows into columns and brings the data back to x, so that the same scan can sum in the
    // other direction.
    enqueue(flip, cvx::cl::KernelArgs(flip).arg(width).arg(height).arg(&scratch).arg(&x),
            cvx::cl::NDRange(width, height, layers), transpose.local);
    // Width and height change places because x now holds the flipped image. A 48 x 80 image is
    // scanned here by 80 x 4 work-items, each running over 48 elements.
    enqueue(scan, cvx::cl::KernelArgs(scan).arg(height).arg(width).arg(&x).arg(&scratch),
            cvx::cl::NDRange(height, layers));
    // The second flip restores the original orientation and leaves the finished table in x.
    // Scratch still holds the unflipped sums and may be overwritten.
    enqueue(flip, cvx::cl::KernelArgs(flip).arg(height).arg(width).arg(&scratch).arg(&x),
            cvx::cl::NDRange(height, width, layers), transpose.local);
}

// Fills four layers with values from 0 to 1. The fixed seed repeats the same image on each run,
// and since no value is negative the sums never shrink, which suits a relative tolerance.
std::vector<Float4> randomImage(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<Float4> image(size_t(width) * height * layers);
    for (Float4& pixel : image)
        for (float& channel : pixel.v)
            channel = value(random);
    return image;
}

// Uploads new buffers on each call, because summedAreaTable overwrites x. Each transpose thus
// starts from the same untouched image.
std::vector<Float4> tableOnDevice(const TransposeCase& transpose, const std::vector<Float4>& image, int width,
                                  int height)
{
    rtmtest::Device& device = rtmtest::Device::instance();
    auto x = device.upload(image);
    auto scratch = device.upload(std::vector<Float4>(image.size()));
    summedAreaTable(transpose, width, height, *x, *scratch);
    return device.download<Float4>(*x);
}

// Summed in double, so it is the reference the float tables approach.
std::vector<double> tableOnHost(const std::vector<Float4>& image, int width, int height)
{
    std::vector<double> table(image.size() * 4);
    const size_t pixels = size_t(width) * height;
    for (int layer = 0; layer < layers; ++layer)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    // Reads a finished entry, or zero above the first row and left of the first
                    // column, so the borders need no case of their own.
                    auto at = [&](int xx, int yy)
                    { return xx < 0 || yy < 0 ? 0.0 : table[((layer * pixels) + yy * width + xx) * 4 + c]; };
                    // The sums to the left and above both contain the diagonal block, so it is
                    // taken off once. In an image of ones, the entry at (1, 1) is 1 + 2 + 2 - 1 =
                    // 4.
                    table[((layer * pixels) + y * width + x) * 4 + c] =
                        image[layer * pixels + y * width + x].v[c] + at(x - 1, y) + at(x, y - 1) -
                        at(x - 1, y - 1);
                }
    return table;
}

// The table as the kernels add it up, in float: running sums down each column, then along each row
// of those, one addition at a time in order. The device's table equals it bit for bit.
std::vector<Float4> tableInFloatOnHost(const std::vector<Float4>& image, int width, int height)
{
    std::vector<Float4> table = image;
    const size_t pixels = size_t(width) * height;
    for (int layer = 0; layer < layers; ++layer)
    {
        Float4* t = table.data() + layer * pixels;
        // Columns come first, as in the device's first scan. Float addition is not associative, so
        // summing rows first could change the last bits and break the exact comparison.
        for (int y = 1; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    t[y * width + x].v[c] += t[(y - 1) * width + x].v[c];
        // Must follow the column pass and run with x rising, since each element adds its left
        // neighbour's finished sum.
        for (int y = 0; y < height; ++y)
            for (int x = 1; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    t[y * width + x].v[c] += t[y * width + x - 1].v[c];
    }
    return table;
}

struct Size
{
    int width;
    int height;
};

// Names the case in the test's listing.
void PrintTo(const Size& size, std::ostream* out)
{
    *out << size.width << "x" << size.height;
}

class SummedAreaTableTest : public ::testing::TestWithParam<Size>
{
};

TEST_P(SummedAreaTableTest, EveryTransposeGivesTheSameTableAndItIsTheImagesSums)
{
    const Size size = GetParam();
    const std::vector<Float4> image = randomImage(size.width, size.height, 36);
    const std::vector<Float4> global = tableOnDevice(transposes[0], image, size.width, size.height);
    for (const TransposeCase& local : {transposes[1], transposes[2]})
    {
        const std::vector<Float4> table = tableOnDevice(local, image, size.width, size.height);
        // The memcmp below reads this many elements from both tables, so the test stops here if
        // the lengths differ.
        ASSERT_EQ(table.size(), global.size());
        // A transpose only moves values, so the variants must agree to the last bit and no
        // tolerance is allowed.
        EXPECT_EQ(std::memcmp(table.data(), global.data(), table.size() * sizeof(Float4)), 0)
            << local.kernel << " differs from the global transpose";
    }
    const std::vector<Float4> inFloat = tableInFloatOnHost(image, size.width, size.height);
    EXPECT_EQ(std::memcmp(inFloat.data(), global.data(), global.size() * sizeof(Float4)), 0)
        << "the table is not the column and row sums in order";
    const std::vector<double> reference = tableOnHost(image, size.width, size.height);
    for (size_t i = 0; i < global.size(); ++i)
        for (int c = 0; c < 4; ++c)
        {
            const double expected = reference[i * 4 + c];
            // The relative part follows the rounding that grows with the sum, and the absolute
            // part covers sums near zero. The last entry of the 1024 x 96 case is around 49152,
            // which allows an error of about 0.5.
            ASSERT_NEAR(global[i].v[c], expected, 1e-5 * expected + 1e-4)
                << "element " << i << " channel " << c;
        }
}

// Square, wider than high, higher than wide: every tile of both passes, each a multiple of 16; and
// one large enough that each scan spreads over several work-groups.
INSTANTIATE_TEST_SUITE_P(Sizes, SummedAreaTableTest,
                         ::testing::Values(Size{32, 32}, Size{64, 32}, Size{48, 80}, Size{1024, 96}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// The whole filter as the frame runs it on one lighting layer.
class GuidedFilterTest : public ::testing::Test
{
protected:
    // Both sides are multiples of 16 because the fixture uses the 16 x 16 transpose.
    static constexpr int width = 48;
    static constexpr int height = 32;
    static constexpr size_t pixels = size_t(width) * height;

    std::vector<Float4> filter(const std::vector<Float4>& guide, const std::vector<Float4>& layer,
                               const std::vector<float>& shadow)
    {
        rtmtest::Device& device = rtmtest::Device::instance();
        const cvx::cl::Program& program = filterProgram();
        auto guideBuffer = device.upload(guide);
        auto layerBuffer = device.upload(layer);
        auto shadowBuffer = device.upload(shadow);
        // a takes the input data and then its table, c the fitted values and then theirs, and b is
        // scratch for both tables.
        auto a = device.upload(std::vector<Float4>(pixels * layers));
        auto b = device.upload(std::vector<Float4>(pixels * layers));
        auto c = device.upload(std::vector<Float4>(pixels * layers));
        auto result = device.upload(std::vector<Float4>(pixels));
        const cvx::cl::NDRange image(width, height);
        const cvx::cl::Kernel& create = program.kernel("guidedCreateInputData");
        enqueue(create,
                cvx::cl::KernelArgs(create)
                    .arg(guideBuffer.get())
                    .arg(layerBuffer.get())
                    .arg(shadowBuffer.get())
                    .arg(a.get()),
                image);
        summedAreaTable(transposes[1], width, height, *a, *b);
        const cvx::cl::Kernel& fit = program.kernel("guidedFilter");
        enqueue(fit, cvx::cl::KernelArgs(fit).arg(a.get()).arg(c.get()), image);
        // b can be used again because the fit has taken its input from a, not from b.
        summedAreaTable(transposes[1], width, height, *c, *b);
        const cvx::cl::Kernel& comp = program.kernel("guidedFilterComp");
        enqueue(comp,
                cvx::cl::KernelArgs(comp)
                    .arg(guideBuffer.get())
                    .arg(layerBuffer.get())
                    .arg(c.get())
                    .arg(shadowBuffer.get())
                    .arg(result.get()),
                image);
        return device.download<Float4>(*result);
    }

    static std::vector<Float4> filled(float value)
    {
        return std::vector<Float4>(pixels, Float4{{value, value, value, 1.0f}});
    }
};

TEST_F(GuidedFilterTest, FlatLightStaysFlatOverATexturedGuide)
{
    std::vector<Float4> guide = randomImage(width, height, 7);
    // randomImage makes four layers, while the guide is a single one, so only the first 48 x 32
    // pixels are kept.
    guide.resize(pixels);
    for (Float4& pixel : guide)
        pixel.v[3] = 1.0f;
    const std::vector<Float4> result = filter(guide, filled(0.75f), std::vector<float>(pixels, 1.0f));
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(result[i].v[c], 0.75f, 2e-3f) << "pixel " << i;
}

TEST_F(GuidedFilterTest, NoiseIsSmoothedAndAShadowEdgeIsKept)
{
    // Left half in the sun's shadow and dark, right half lit and bright, both with noise.
    std::vector<Float4> layer(pixels);
    std::vector<float> shadow(pixels);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const bool lit = x >= width / 2;
            // Noise of at most 0.2 keeps the dark side between about 0 and 0.4 and the lit side
            // between 0.8 and 1.2, so the two ranges never meet.
            const float level = (lit ? 1.0f : 0.2f) + noise(random);
            layer[y * width + x] = Float4{{level, level, level, 1.0f}};
            shadow[y * width + x] = lit ? 1.0f : 0.0f;
        }
    // The guide is the same everywhere, so it gives the filter no hint of the edge; that has to
    // come from the shadow or the layer itself.
    const std::vector<Float4> result = filter(filled(0.8f), layer, shadow);
    double inputError = 0, outputError = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const float truth = x >= width / 2 ? 1.0f : 0.2f;
            // One channel is enough, as the three were given the same level.
            inputError += std::fabs(layer[y * width + x].v[0] - truth);
            outputError += std::fabs(result[y * width + x].v[0] - truth);
        }
    EXPECT_LT(outputError, inputError * 0.5) << "the filter removes most of the noise";
    // Right at the edge the two sides keep their levels.
    for (int y = 0; y < height; ++y)
    {
        // Columns 23 and 24 touch the edge. Averaging evenly across it would pull both towards
        // 0.6, which is 0.4 from either level and far outside the tolerance.
        EXPECT_NEAR(result[y * width + width / 2 - 1].v[0], 0.2f, 0.15f) << "row " << y;
        EXPECT_NEAR(result[y * width + width / 2].v[0], 1.0f, 0.15f) << "row " << y;
    }
}

} // namespace
