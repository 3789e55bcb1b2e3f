/*
 * Pins down how a test descriptor is read from JSON, written back and filled with defaults. Small
 * helpers build texts and compare whole descriptors, and a parameterised table holds the malformed
 * texts with their exact error messages. The remaining cases cover in-place updates, partial reads
 * after a failure, the writer's layout and the typed accessors for raw_config. Reading is not a
 * plain mirror of writing: depth_size is written but not read, and a compute type without a name
 * is left out of the text, which then fails to parse.
 */
#include "testfw/Descriptor.h"

#include "testfw/test/JsonEdit.h"

#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>

using tfw::test::parsed;

namespace
{

// The smallest text every reader accepts, with the env block inserted.
std::string descriptorWithEnv(const std::string& env)
{
    // The env text is pasted in as it stands, so it must be one complete JSON value: passing {}
    // ends the text with "env": {}}.
    return R"({"version": 1, "test_id": "t", "factory_method": "t", "env": )" + env + "}";
}

tfw::Descriptor read(const std::string& text)
{
    tfw::Descriptor descriptor;
    std::string error;
    // A failure is recorded without stopping the case, so the caller then goes on with a partly
    // filled descriptor.
    EXPECT_TRUE(tfw::parseDescriptor(text, descriptor, &error)) << error;
    return descriptor;
}

// The fields compared by expectSameDescriptor get values that differ from their construction
// values, such as warmup false against a default of true. A field lost in writing or reading
// therefore shows up as a difference.
tfw::Descriptor fullDescriptor()
{
    tfw::Descriptor d;
    d.version = 3;
    d.test_id = "cl_tollek";
    d.factory_method = "cl_tollek_factory";
    d.data_prefix = "cvx";
    d.preload_libs = {"a", "b"};
    d.raw_config = parsed(R"({"itercount": 7, "warmup": false, "scene": "tile_512.scene"})");
    d.env.width = 1920;
    d.env.height = 1080;
    d.env.read_path = "/data/cvx/";
    d.env.write_path = "/out";
    d.env.locale = "de_DE";
    d.env.graphics.versions = {{tfw::GraphicsApi::GL, 4, 5}, {tfw::GraphicsApi::METAL, 1, 2}};
    // These values follow the declaration order of GraphicsConfig, so a field added or moved there
    // shifts their meaning here.
    d.env.graphics.config = {8, 8, 8, 24, 8, 8, 4, true};
    d.env.graphics.fullscreen = true;
    d.env.compute.type = tfw::ComputeApi::RS;
    d.env.compute.config_index = 2;
    d.env.compute.iter_count = 100;
    d.env.compute.dump = true;
    d.env.compute.warmup = false;
    d.env.compute.fastmath = false;
    d.env.compute.verify = true;
    // 0.25 has an exact binary form, so the comparison after the trip through text can ask for
    // equality.
    d.env.compute.verifyEps = 0.25f;
    return d;
}

void expectSameVersions(const std::vector<tfw::Version>& a, const std::vector<tfw::Version>& b)
{
    // A size mismatch returns from this helper before the loop could index past the shorter list.
    // It does not end the calling test.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ(a[i].type, b[i].type) << i;
        EXPECT_EQ(a[i].major, b[i].major) << i;
        EXPECT_EQ(a[i].minor, b[i].minor) << i;
    }
}

// Every field but depth_size, which the reader never takes.
void expectSameDescriptor(const tfw::Descriptor& a, const tfw::Descriptor& b)
{
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.test_id, b.test_id);
    EXPECT_EQ(a.factory_method, b.factory_method);
    EXPECT_EQ(a.data_prefix, b.data_prefix);
    EXPECT_EQ(a.preload_libs, b.preload_libs);
    // The JSON trees are compared as serialised text, which covers nested values and their kinds
    // as well: 7 and "7" differ.
    EXPECT_EQ(zu::serializeJson(a.raw_config, true), zu::serializeJson(b.raw_config, true));
    EXPECT_EQ(a.env.width, b.env.width);
    EXPECT_EQ(a.env.height, b.env.height);
    EXPECT_EQ(a.env.read_path, b.env.read_path);
    EXPECT_EQ(a.env.write_path, b.env.write_path);
    EXPECT_EQ(a.env.locale, b.env.locale);
    expectSameVersions(a.env.graphics.versions, b.env.graphics.versions);
    const tfw::GraphicsConfig& ca = a.env.graphics.config;
    const tfw::GraphicsConfig& cb = b.env.graphics.config;
    EXPECT_EQ(ca.red_size, cb.red_size);
    EXPECT_EQ(ca.green_size, cb.green_size);
    EXPECT_EQ(ca.blue_size, cb.blue_size);
    EXPECT_EQ(ca.alpha_size, cb.alpha_size);
    EXPECT_EQ(ca.stencil_size, cb.stencil_size);
    EXPECT_EQ(ca.samples, cb.samples);
    EXPECT_EQ(ca.exact, cb.exact);
    EXPECT_EQ(a.env.graphics.fullscreen, b.env.graphics.fullscreen);
    const tfw::ComputeEnv& ma = a.env.compute;
    const tfw::ComputeEnv& mb = b.env.compute;
    EXPECT_EQ(ma.type, mb.type);
    EXPECT_EQ(ma.config_index, mb.config_index);
    EXPECT_EQ(ma.iter_count, mb.iter_count);
    EXPECT_EQ(ma.dump, mb.dump);
    EXPECT_EQ(ma.warmup, mb.warmup);
    EXPECT_EQ(ma.fastmath, mb.fastmath);
    EXPECT_EQ(ma.verify, mb.verify);
    EXPECT_EQ(ma.verifyEps, mb.verifyEps);
}

// Used for a freshly constructed descriptor and for one read from a text without "config", so the
// two sources of defaults are held to the same values.
void expectConfigDefaults(const tfw::GraphicsConfig& c)
{
    EXPECT_EQ(c.red_size, 5);
    EXPECT_EQ(c.green_size, 6);
    EXPECT_EQ(c.blue_size, 5);
    EXPECT_EQ(c.depth_size, 16);
    EXPECT_EQ(c.alpha_size, -1);
    EXPECT_EQ(c.stencil_size, -1);
    EXPECT_EQ(c.samples, -1);
    EXPECT_FALSE(c.exact);
}

// Every compute field but the type, which has no default once "compute" is present.
void expectComputeDefaults(const tfw::ComputeEnv& m)
{
    EXPECT_EQ(m.config_index, 0);
    EXPECT_EQ(m.iter_count, -1);
    EXPECT_FALSE(m.dump);
    EXPECT_TRUE(m.warmup);
    EXPECT_TRUE(m.fastmath);
    EXPECT_FALSE(m.verify);
    EXPECT_EQ(m.verifyEps, 0.0f);
}

// name becomes the suffix of the generated test. text is a std::string because some rows build
// theirs with descriptorWithEnv().
struct ErrorCase
{
    const char* name;
    std::string text;
    const char* error;
};

// GoogleTest finds this through the argument's namespace, so it has to stay next to ErrorCase.
// Failures then show the row's name instead of raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

class DescriptorErrorTest : public testing::TestWithParam<ErrorCase>
{
};

} // namespace

TEST_P(DescriptorErrorTest, ParseFailsWithTheText)
{
    tfw::Descriptor descriptor;
    std::string error;
    EXPECT_FALSE(tfw::parseDescriptor(GetParam().text, descriptor, &error));
    // The whole message must match, spacing included.
    EXPECT_EQ(error, GetParam().error);
    // The error pointer is optional: a caller that wants just the outcome may pass null.
    EXPECT_FALSE(tfw::parseDescriptor(GetParam().text, descriptor, nullptr));
}

// The top-level rows follow the reader's order of checks, and each of these texts is valid up to
// the field it tests: {"version": 1} passes the version check and fails at 'test_id'. Top-level
// fields and the nested 'type' have differently worded messages, and the wrong-kind message has
// two spaces after "field" at the top level but one for 'type'. In the syntax row bytes count from
// 1, so in [1,] the closing bracket is byte 4. Row names must be unique and use letters, digits or
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Texts, DescriptorErrorTest,
    testing::Values(
        ErrorCase{"EmptyText", "", "Object is null."},
        ErrorCase{"CommentOnly", "/* nothing */", "Object is null."},
        ErrorCase{"EmptyObject", "{}", "Value of required field is null: 'version'"},
        ErrorCase{"VersionNull", R"({"version": null})", "Value of required field is null: 'version'"},
        ErrorCase{"VersionString", R"({"version": "1"})", "Type of required field  is incorrect: 'version'"},
        ErrorCase{"TestIdAbsent", R"({"version": 1})", "Value of required field is null: 'test_id'"},
        ErrorCase{"TestIdNumber", R"({"version": 1, "test_id": 5})",
                  "Type of required field  is incorrect: 'test_id'"},
        ErrorCase{"FactoryAbsent", R"({"version": 1, "test_id": "t"})",
                  "Value of required field is null: 'factory_method'"},
        ErrorCase{"FactoryArray", R"({"version": 1, "test_id": "t", "factory_method": []})",
                  "Type of required field  is incorrect: 'factory_method'"},
        ErrorCase{"PreloadNumber",
                  R"({"version": 1, "test_id": "t", "factory_method": "t", "preload_libs": [1]})",
                  "preload_libs array must contain strings"},
        ErrorCase{"VersionTypeAbsent", descriptorWithEnv(R"({"graphics": {"versions": [{"major": 2}]}})"),
                  "Required field is null: 'type'"},
        ErrorCase{"VersionTypeNumber", descriptorWithEnv(R"({"graphics": {"versions": [{"type": 0}]}})"),
                  "Type of required field is incorrect: 'type'"},
        ErrorCase{"VersionTypeLowerCase",
                  descriptorWithEnv(R"({"graphics": {"versions": [{"type": "gl"}]}})"),
                  "Value of required field is incorrect: 'type'"},
        ErrorCase{"ComputeTypeAbsent", descriptorWithEnv(R"({"compute": {}})"),
                  "Required field is null: 'type'"},
        ErrorCase{"ComputeTypeBoolean", descriptorWithEnv(R"({"compute": {"type": true}})"),
                  "Type of required field is incorrect: 'type'"},
        ErrorCase{"ComputeTypeLowerCase", descriptorWithEnv(R"({"compute": {"type": "cl"}})"),
                  "Value of required field is incorrect: 'type'"},
        ErrorCase{"SyntaxError", "[1,]", "JSON parser error at line 1 byte 4"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(DescriptorTest, ReadDescriptorRaisesForANullValue)
{
    tfw::Descriptor descriptor;
    // readDescriptor reports failure by throwing, whereas parseDescriptor in the table above
    // returns false and fills in a text.
    EXPECT_THROW(tfw::readDescriptor(zu::JsonValue(), descriptor), std::runtime_error);
}

TEST(DescriptorTest, ConstructionValues)
{
    tfw::Descriptor d;
    EXPECT_EQ(d.version, 1);
    EXPECT_TRUE(d.test_id.empty());
    EXPECT_TRUE(d.factory_method.empty());
    EXPECT_TRUE(d.raw_config.isNull());
    EXPECT_TRUE(d.data_prefix.empty());
    EXPECT_TRUE(d.preload_libs.empty());
    EXPECT_EQ(d.env.width, 0);
    EXPECT_EQ(d.env.height, 0);
    EXPECT_TRUE(d.env.read_path.empty());
    EXPECT_TRUE(d.env.write_path.empty());
    EXPECT_TRUE(d.env.locale.empty());
    EXPECT_TRUE(d.env.graphics.versions.empty());
    EXPECT_FALSE(d.env.graphics.fullscreen);
    expectConfigDefaults(d.env.graphics.config);
    // A constructed descriptor has no compute type, a state the reader does not accept once
    // "compute" is present.
    EXPECT_EQ(d.env.compute.type, tfw::ComputeApi::UNSET);
    expectComputeDefaults(d.env.compute);
    tfw::Version v;
    EXPECT_EQ(v.type, tfw::GraphicsApi::GL);
    EXPECT_EQ(v.major, -1);
    EXPECT_EQ(v.minor, -1);
}

TEST(DescriptorTest, GraphicsWithoutConfigReadsTheConfigDefaults)
{
    tfw::Descriptor d = read(descriptorWithEnv(R"({"graphics": {"fullscreen": true}})"));
    expectConfigDefaults(d.env.graphics.config);
    EXPECT_TRUE(d.env.graphics.fullscreen);
}

TEST(DescriptorTest, DepthSizeIsNeverRead)
{
    // red_size sits in the same object and does arrive as 8, which shows that the config block was
    // read and that 16 is the kept default, not the sign of a skipped block.
    tfw::Descriptor d =
        read(descriptorWithEnv(R"({"graphics": {"config": {"depth_size": 24, "red_size": 8}}})"));
    EXPECT_EQ(d.env.graphics.config.depth_size, 16);
    EXPECT_EQ(d.env.graphics.config.red_size, 8);
}

TEST(DescriptorTest, ComputeWithOnlyATypeReadsTheComputeDefaults)
{
    // The type is the one member "compute" cannot do without; an empty object there is an error in
    // the table above.
    tfw::Descriptor d = read(descriptorWithEnv(R"({"compute": {"type": "CL"}})"));
    EXPECT_EQ(d.env.compute.type, tfw::ComputeApi::CL);
    expectComputeDefaults(d.env.compute);
}

TEST(DescriptorTest, NumbersAreTruncatedAndOtherKindsGiveTheDefault)
{
    // 1279.9 loses its fraction and becomes 1279. The string "720" is not converted, so height
    // falls back to 0, and a number given for read_path yields an empty path. None of this makes
    // the parse fail.
    tfw::Descriptor d = read(descriptorWithEnv(R"({"width": 1279.9, "height": "720", "read_path": 3})"));
    EXPECT_EQ(d.env.width, 1279);
    EXPECT_EQ(d.env.height, 0);
    EXPECT_EQ(d.env.read_path, "");
    // Truncation goes towards zero: -3.7 gives -3, where rounding down would give -4.
    EXPECT_EQ(read(descriptorWithEnv(R"({"width": -3.7})")).env.width, -3);
}

TEST(DescriptorTest, ReadingUpdatesInPlace)
{
    tfw::Descriptor d = fullDescriptor();
    // A wrong kind in these optional fields is tolerated, unlike in the required ones. An array
    // for preload_libs is stricter: one element that is not a string fails the parse, as the
    // PreloadNumber row shows.
    const std::string text =
        R"({"version": 1, "test_id": "x", "factory_method": "x", "preload_libs": "x", "data_prefix": 5})";
    std::string error;
    ASSERT_TRUE(tfw::parseDescriptor(text, d, &error)) << error;
    EXPECT_EQ(d.test_id, "x");
    // Not arrays or strings: left alone. env absent: left alone. raw_config: always replaced.
    EXPECT_EQ(d.preload_libs, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(d.data_prefix, "cvx");
    EXPECT_EQ(d.env.width, 1920);
    EXPECT_EQ(d.env.compute.type, tfw::ComputeApi::RS);
    // The descriptor started with three raw_config members, and a text without that key clears
    // them. Callers that update in place must not count on the old settings surviving.
    EXPECT_TRUE(d.raw_config.isNull());
}

TEST(DescriptorTest, PresentEnvReplacesTheWholeEnvironment)
{
    tfw::Descriptor d = fullDescriptor();
    // The given env names just the height, yet the old width of 1920 goes back to 0 and the
    // compute type to UNSET. A present env starts from defaults and is not merged into the old
    // one.
    ASSERT_TRUE(tfw::parseDescriptor(descriptorWithEnv(R"({"height": 10})"), d, nullptr));
    EXPECT_EQ(d.env.width, 0);
    EXPECT_EQ(d.env.height, 10);
    EXPECT_TRUE(d.env.read_path.empty());
    EXPECT_TRUE(d.env.graphics.versions.empty());
    EXPECT_EQ(d.env.compute.type, tfw::ComputeApi::UNSET);
}

TEST(DescriptorTest, FieldsReadBeforeAFailureKeepTheirValues)
{
    tfw::Descriptor d;
    // The text fails at the absent factory_method, after version and test_id have been stored. A
    // false return therefore does not mean that the descriptor is untouched.
    EXPECT_FALSE(tfw::parseDescriptor(R"({"version": 4, "test_id": "cl_vesk"})", d, nullptr));
    EXPECT_EQ(d.version, 4);
    EXPECT_EQ(d.test_id, "cl_vesk");
}

TEST(DescriptorTest, WriteAndReadBackReproducesEveryFieldButDepth)
{
    const tfw::Descriptor original = fullDescriptor();
    // The compact and the indented layout must both carry the same data.
    for (bool compact : {false, true})
    {
        const tfw::Descriptor back = read(tfw::descriptorToJson(original, compact));
        expectSameDescriptor(original, back);
        // The original holds 24, but the reader leaves its default in place, which is why
        // expectSameDescriptor skips this field.
        EXPECT_EQ(back.env.graphics.config.depth_size, 16);
    }
}

TEST(DescriptorTest, WriterLayoutOfEmptyListsAndUnsetValues)
{
    tfw::Descriptor d;
    d.test_id = "t";
    d.factory_method = "t";
    // The reader demands a type whenever "compute" is present, so one is set here to let the text
    // be read back below.
    d.env.compute.type = tfw::ComputeApi::CL;
    const zu::JsonValue json = parsed(tfw::descriptorToJson(d, false));

    // Two empty lists, two layouts: preload_libs is left out altogether, while versions is written
    // as null.
    EXPECT_FALSE(json.hasMember("preload_libs"));
    EXPECT_TRUE(json.hasMember("data_prefix"));
    EXPECT_TRUE(json.hasMember("raw_config"));
    EXPECT_TRUE(json["raw_config"].isNull());
    EXPECT_TRUE(json["env"]["graphics"].hasMember("versions"));
    EXPECT_TRUE(json["env"]["graphics"]["versions"].isNull());
    EXPECT_EQ(json["env"]["graphics"]["config"]["depth_size"].number(), 16);
    // The exact count pins the set of keys, so a member added to the writer or dropped from it
    // fails here; the same goes for compute below.
    EXPECT_EQ(json["env"]["graphics"]["config"].size(), 8u);
    EXPECT_EQ(json["env"]["compute"].size(), 8u);
    EXPECT_STREQ(json["env"]["compute"]["type"].string(), "CL");

    // The null written for versions must come back as an empty list, not as an error.
    tfw::Descriptor back = read(tfw::descriptorToJson(d, false));
    EXPECT_TRUE(back.env.graphics.versions.empty());
    EXPECT_TRUE(back.preload_libs.empty());
}

TEST(DescriptorTest, UnknownComputeTypeIsNotWrittenAndTheTextDoesNotReadBack)
{
    tfw::Descriptor d = fullDescriptor();
    // 7 stands for a value without a name. The writer leaves out the type but still writes the
    // compute object, so the reader then misses its required 'type'.
    d.env.compute.type = static_cast<tfw::ComputeApi>(7);
    const std::string text = tfw::descriptorToJson(d, true);
    EXPECT_FALSE(parsed(text)["env"]["compute"].hasMember("type"));

    tfw::Descriptor back;
    std::string error;
    EXPECT_FALSE(tfw::parseDescriptor(text, back, &error));
    EXPECT_EQ(error, "Required field is null: 'type'");
}

TEST(DescriptorTest, GraphicsApiNames)
{
    // The numbers fix the values of the enum as well as the names. 4 and -1 lie just outside the
    // range and give an empty name instead of an error.
    const std::pair<int, const char*> cases[] = {{0, "GL"},    {1, "ES"}, {2, "DX"},
                                                 {3, "METAL"}, {4, ""},   {-1, ""}};
    for (const auto& [type, name] : cases)
    {
        tfw::Version version;
        version.type = static_cast<tfw::GraphicsApi>(type);
        EXPECT_EQ(tfw::graphicsApiName(version), name) << type;
    }
}

TEST(DescriptorTest, RawConfigAccessorsTakeOnlyTheirKind)
{
    tfw::Descriptor d;
    // raw_config is still null here, and the accessors answer with the caller's fallback.
    EXPECT_TRUE(d.rawConfigBool("warmup", true));
    EXPECT_EQ(d.rawConfigNumber("itercount", -1), -1);

    d.raw_config =
        parsed(R"({"warmup": 1, "itercount": "5", "scene": "a.scene", "fastmath": false, "n": 2.5})");
    EXPECT_TRUE(d.rawConfigBool("warmup", true));
    // The stored false differs from the fallback, so the answer must have come from the JSON.
    EXPECT_FALSE(d.rawConfigBool("fastmath", true));
    // The text "5" is not turned into a number; the fallback of -1 comes back.
    EXPECT_EQ(d.rawConfigNumber("itercount", -1), -1);
    EXPECT_EQ(d.rawConfigNumber("n", -1), 2.5);
    EXPECT_EQ(d.rawConfigString("scene"), "a.scene");
}

TEST(DescriptorTest, RequireJsonStringNamesTheKey)
{
    const zu::JsonValue object = parsed(R"({"scene": 3, "name": "x"})");
    EXPECT_EQ(tfw::requireJsonString(object, "name"), "x");
    // Three ways to fail share one message: a member of the wrong kind, a missing member, and a
    // null value in place of the object.
    const std::pair<const zu::JsonValue*, const char*> cases[] = {
        {&object, "scene"}, {&object, "missing"}, {&zu::JsonValue::sharedNull, "scene"}};
    for (const auto& [json, key] : cases)
    {
        try
        {
            tfw::requireJsonString(*json, key);
            // Unlike FAIL(), this records the failure and lets the loop go on to the remaining
            // cases.
            ADD_FAILURE() << key;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(key) + "' not set or invalid type");
        }
    }
}
