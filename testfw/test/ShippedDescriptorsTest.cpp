// The descriptors and the test list compiled into the host, read from the source tree.
#include "testfw/Descriptor.h"
#include "testfw/TestList.h"
#include "testfw/test/JsonEdit.h"

#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>

namespace
{

// The macro must expand to a string literal, since the compiler joins it to the path that follows.
// The trailing slash lets callers append names directly.
const std::string resourceDir = CORVANE_SOURCE_DIR "/qtuimodule/common/resources/";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file is recorded but does not stop the case. The empty text returned then fails in
    // the parser with its own message.
    EXPECT_TRUE(in.good()) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The order counts as well as the content: GL 2.0 has to come first and ES 2.0 second.
void expectGl2ThenEs2(const std::vector<tfw::Version>& versions)
{
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].type, tfw::GraphicsApi::GL);
    EXPECT_EQ(versions[0].major, 2);
    EXPECT_EQ(versions[0].minor, 0);
    EXPECT_EQ(versions[1].type, tfw::GraphicsApi::ES);
    EXPECT_EQ(versions[1].major, 2);
    EXPECT_EQ(versions[1].minor, 0);
}

// One row per shipped descriptor. test_id also serves as the file name, the factory name and the
// single preload library, so a row needs no separate columns for them. The title, description,
// group and number are compared with the JSON text itself, because Descriptor has no fields for
// them.
struct ShippedDescriptor
{
    const char* test_id;
    const char* title;
    const char* description;
    const char* group;
    const char* test_id_num;
    const char* raw_config; // compact text, or "null" when absent
};

// Keeps failure output to the id, in place of a dump of the struct's pointers.
void PrintTo(const ShippedDescriptor& d, std::ostream* out)
{
    *out << d.test_id;
}

class ShippedDescriptorTest : public testing::TestWithParam<ShippedDescriptor>
{
};

} // namespace

TEST_P(ShippedDescriptorTest, ParsesWithTheShippedValues)
{
    const ShippedDescriptor& expected = GetParam();
    // For cl_peskar this reads tests/cl_peskar.json below the resource directory.
    const std::string text = readFile(resourceDir + "tests/" + expected.test_id + ".json");

    tfw::Descriptor d;
    std::string error;
    ASSERT_TRUE(tfw::parseDescriptor(text, d, &error)) << error;
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.test_id, expected.test_id);
    EXPECT_EQ(d.factory_method, expected.test_id);
    EXPECT_EQ(d.preload_libs, std::vector<std::string>{expected.test_id});
    EXPECT_EQ(d.data_prefix, "cvx");
    expectGl2ThenEs2(d.env.graphics.versions);
    const tfw::GraphicsConfig& c = d.env.graphics.config;
    EXPECT_EQ(c.red_size, 8);
    EXPECT_EQ(c.green_size, 8);
    EXPECT_EQ(c.blue_size, 8);
    // The reader does not take depth_size, so this is the default whatever the file says.
    EXPECT_EQ(c.depth_size, 16);
    // The default is -1, so a 0 here must have been stated in the file, whereas samples keeps its
    // default.
    EXPECT_EQ(c.alpha_size, 0);
    EXPECT_EQ(c.samples, -1);
    EXPECT_FALSE(c.exact);
    EXPECT_FALSE(d.env.graphics.fullscreen);
    EXPECT_EQ(d.env.compute.type, tfw::ComputeApi::CL);
    EXPECT_EQ(d.env.compute.config_index, 0);
    // "null" stands for an absent raw_config and "{}" for one that is present but empty, as with
    // cl_peskar; the two are told apart.
    EXPECT_EQ(zu::serializeJson(d.raw_config, true), expected.raw_config);

    // Keys kept for the descriptor's readers outside the system; the records ignore them.
    const zu::JsonValue json = tfw::test::parsed(text);
    EXPECT_STREQ(json["title"].string(""), expected.title);
    EXPECT_STREQ(json["description"].string(""), expected.description);
    EXPECT_STREQ(json["group"].string(""), expected.group);
    EXPECT_STREQ(json["test_id_num"].string(""), expected.test_id_num);
}

// A new descriptor needs a row here to be covered. The id becomes part of the test's name, so it
// must be unique and limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Tests, ShippedDescriptorTest,
    testing::Values(
        ShippedDescriptor{"cl_peskar", "Face Detection", "Face detector based on the Viola-Jones algorithm",
                          "Computer Vision", "10002", "{}"},
        ShippedDescriptor{"cl_driftel", "TV-L1 Optical Flow",
                          "Dense motion vector calculation using variational method", "Computer Vision",
                          "10001", "null"},
        ShippedDescriptor{
            "cl_zarvex", "Dravok",
            "Path tracer featuring dynamically updated acceleration structure and global illumination",
            "Graphics", "20001", "null"},
        ShippedDescriptor{"cl_morlund", "Video Compositions", "Video Compositions", "Computer Vision",
                          "10098", R"({"scene":"tile_512.scene"})"},
        ShippedDescriptor{"cl_tollek", "Bitcoin Mining", "Bitcoin mining simulation.", "Throughput", "30009",
                          "null"},
        ShippedDescriptor{"cl_vesk", "CL Diagnostics",
                          "Checks if the selected device works correctly with a simple kernel execution.",
                          "Diagnostics", "8888", "null"}),
    [](const testing::TestParamInfo<ShippedDescriptor>& info) { return std::string(info.param.test_id); });

TEST(ShippedTestListTest, ParsesWithTheShippedEntriesInRunOrder)
{
    struct Entry
    {
        int run_order;
        const char* test_id;
        const char* group;
        bool multi_context_enabled;
    };
    // Listed in the order of the file, since the loop below compares index by index. The run_order
    // values need not be consecutive: they go from 1 to 4. cl_vesk has a descriptor but no entry
    // in this list.
    const Entry expected[] = {
        {0, "cl_peskar", "GroupTitle-computer_vision", false},
        {1, "cl_driftel", "GroupTitle-computer_vision", false},
        {4, "cl_zarvex", "GroupTitle-graphics", true},
        {5, "cl_morlund", "GroupTitle-video_processing", false},
        {6, "cl_tollek", "GroupTitle-throughput", false},
    };

    tfw::TestList list;
    std::string error;
    ASSERT_TRUE(tfw::parseTestList(readFile(resourceDir + "test_list.json"), list, &error)) << error;
    // Fatal, because the loop takes its bound from list and would otherwise read past the end of
    // expected.
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i)
    {
        const tfw::TestInfo& info = list[i];
        const std::string id = expected[i].test_id;
        // Adds the id to failures within this pass, including those raised inside
        // expectGl2ThenEs2.
        SCOPED_TRACE(id);
        EXPECT_EQ(info.version, 1);
        EXPECT_EQ(info.test_id, id);
        EXPECT_EQ(info.run_order, expected[i].run_order);
        // The list holds keys built from the id, such as TestTitle-cl_peskar, and not the readable
        // title "Face Detection" found in the descriptor.
        EXPECT_EQ(info.title, "TestTitle-" + id);
        EXPECT_EQ(info.description, "TestDescription-" + id);
        EXPECT_EQ(info.group, expected[i].group);
        EXPECT_EQ(info.multi_context_enabled, expected[i].multi_context_enabled);
        EXPECT_FALSE(info.force_running_alone);
        EXPECT_TRUE(info.subresults.empty());
        EXPECT_TRUE(info.results.empty());
        expectGl2ThenEs2(info.minimum_api);
    }
}
