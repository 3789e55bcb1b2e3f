// Image and node sizes a script gives are refused, before anything is allocated, when the device
// cannot hold them; the largest it holds are made.
#include "cvx/cl/Buffer.h"
#include "cvx/cl/DeviceQuery.h"
#include "tests/cl_morlund/TransformNode.h"
#include "tests/cl_morlund/test/ClEnvironmentFixture.h"
#include "tests/cl_morlund/test/ScriptFixture.h"

#include <sys/resource.h>

namespace
{

// Peak resident memory of the process, in kilobytes on Linux. It is a high-water mark that does
// not fall when memory is freed, so the difference of two readings also shows a large block that
// was already released.
long maxResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class ScriptedSizesTest : public MorlundEnvironmentTest
{
protected:
    void SetUp() override
    {
        MorlundEnvironmentTest::SetUp();
        const cl_device_id device = context().device();
        clGetDeviceInfo(device, CL_DEVICE_IMAGE2D_MAX_WIDTH, sizeof maxWidth_, &maxWidth_, nullptr);
        clGetDeviceInfo(device, CL_DEVICE_IMAGE2D_MAX_HEIGHT, sizeof maxHeight_, &maxHeight_, nullptr);
        maxBytes_ = cvx::cl::getDeviceInfoULong(device, CL_DEVICE_MAX_MEM_ALLOC_SIZE);
    }

    // Takes the sides as the script's own text, so -1 or 2147483647 stands in the expected message
    // just as the case wrote it.
    std::string refusal(const std::string& what, const std::string& width, const std::string& height) const
    {
        return "parse error " + what + " size " + width + " x " + height +
               " is not one the device holds: from 1 x 1 to " + std::to_string(maxWidth_) + " x " +
               std::to_string(maxHeight_) + " pixels of 4 bytes, at most " + std::to_string(maxBytes_) +
               " bytes\n";
    }

    size_t maxWidth_ = 0;
    size_t maxHeight_ = 0;
    cl_ulong maxBytes_ = 0;
};

TEST_F(ScriptedSizesTest, SizesBeyondTheDeviceAreRefusedBeforeAllocating)
{
    const std::string wide = std::to_string(maxWidth_ + 1);
    const std::string high = std::to_string(maxHeight_ + 1);
    struct Case
    {
        std::string command;
        std::string what;
        std::string width;
        std::string height;
    };
    // The cases go one step past each side limit, far past both, and for attributes also to zero
    // and below. 2147483647 x 2147483647 pixels of 4 bytes is just under 2^64, which overflows a
    // signed 64-bit byte count, so the size check must not rely on one.
    const Case cases[] = {
        {"#createNode \"transformNode\"", "transformNodeCreator output", "300000000", "1"},
        {"#createNode \"transformNode\"", "transformNodeCreator output", "2147483647", "2147483647"},
        {"#createNode \"transformNode\"", "transformNodeCreator output", wide, "1"},
        {"#createNode \"transformNode\"", "transformNodeCreator output", "1", high},
        {"#createAttribute \"imageAttribute\"", "imageAttribute", "300000000", "1"},
        {"#createAttribute \"imageAttribute\"", "imageAttribute", "2147483647", "2147483647"},
        {"#createAttribute \"imageAttribute\"", "imageAttribute", wide, "1"},
        {"#createAttribute \"imageAttribute\"", "imageAttribute", "1", high},
        {"#createAttribute \"imageAttribute\"", "imageAttribute", "0", "5"},
        {"#createAttribute \"imageAttribute\"", "imageAttribute", "-1", "-1"},
    };
    // Read before the session exists, so growth from any case counts. A single 300000000 x 1
    // picture would fill 1.2 GB, far above the 100 MB allowed below.
    const long residentBefore = maxResidentKilobytes();
    ScriptFixture script(environment());
    for (const Case& c : cases)
    {
        const std::string source = c.command + " " + c.width + " " + c.height;
        const std::vector<Variant> values = script.run(source + " 77");
        EXPECT_EQ(script.printed, refusal(c.what, c.width, c.height)) << source;
        // Stops here on an empty result, since back() needs at least one value.
        ASSERT_FALSE(values.empty()) << source;
        EXPECT_EQ(values.back().toInt(), 77) << source << ": reading goes on after the statement";
    }
    // One session served all the cases, so a single object left by any of them would show here.
    EXPECT_TRUE(script.session->resources.empty()) << "nothing was made";
    EXPECT_LT(maxResidentKilobytes() - residentBefore, 100 * 1024) << "nothing large was allocated";
    // The old text stays for sizes that are not positive.
    script.run("#createNode \"transformNode\" 0 5");
    EXPECT_EQ(script.printed, "parse error transformNodeCreator output size must be positive\n");
}

TEST_F(ScriptedSizesTest, TheLargestSidesTheDeviceHoldsAreMade)
{
    ScriptFixture script(environment());
    const std::string wide = std::to_string(maxWidth_);
    const std::string high = std::to_string(maxHeight_);
    // The other side is kept at 1, so a side reaches its limit while the byte count stays small: a
    // side of 16384 would need 65536 bytes. The node is made at full width only.
    script.run("#setVariable $row #createAttribute \"imageAttribute\" " + wide +
               " 1 "
               "#setVariable $column #createAttribute \"imageAttribute\" 1 " +
               high + " #setVariable $t #createNode \"transformNode\" " + wide + " 1");
    EXPECT_EQ(script.printed, "");
    auto* row = script.object<ImageAttribute>("row");
    auto* column = script.object<ImageAttribute>("column");
    auto* transform = script.object<TransformNode>("t");
    // object() gives null for a variable that is unset or of another type, so this one check
    // covers creation and guards the dereferences below.
    ASSERT_TRUE(row && row->image() && column && column->image() && transform);
    EXPECT_EQ(row->image()->width(), maxWidth_);
    EXPECT_EQ(column->image()->height(), maxHeight_);
    // The node keeps one span per output column, so the table's length follows the output width.
    EXPECT_EQ(transform->columnSpans.size(), maxWidth_);
}

} // namespace
