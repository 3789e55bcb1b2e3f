// GL/gl.h and EGL/egl.h define these names as numbers; the key constants must not care.
#define GL_VENDOR 0x1F00
#define GL_MAX_TEXTURE_SIZE 0x0D33
#define EGL_VENDOR 0x3053

#include "sysinfo/Keys.h"

#include "sysinfo/Store.h"

#include <cctype>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{

enum class Form
{
    Path,    // a complete key or group prefix
    Segment, // one segment below api/cl or api/gl
    Item,    // the suffix of an indexed item
    ApiName  // a complete key ending in an OpenGL or EGL constant name
};

// One constant of sysinfo::keys: its name as written, the text it holds, and the
// parent (segment) or group (item) it is named after.
struct KeyConstant
{
    // For the item "name" of the group CPU the fields are CPU_ITEM_NAME, "name", Item and CPU.
    std::string name;
    std::string text;
    Form form;
    std::string owner;
};

// The constants themselves, not the table's texts: a slip in the expansion shows as
// a name that no longer follows its text.
std::vector<KeyConstant> allConstants()
{
    std::vector<KeyConstant> constants;
// The four macros receive the rows of SYSINFO_KEY_LIST, one macro per form, and each row appends
// one constant. The text comes from the constant in sysinfo::keys, so the table's text argument
// goes unused.
#define PATH(name, text) constants.push_back({#name, sysinfo::keys::name, Form::Path, ""});
// The parent is kept as owner, because the text is only one segment and does not say where it
// belongs.
#define SEGMENT(parent, name, text)                                                                          \
    constants.push_back({#parent "_" #name, sysinfo::keys::parent##_##name, Form::Segment, #parent});
#define ITEM(group, name, text)                                                                              \
    constants.push_back({#group "_ITEM_" #name, sysinfo::keys::group##_ITEM_##name, Form::Item, #group});
// Operands of # and ## are not macro-expanded, so a name like GL_VENDOR stays a name here although
// it is defined as a number above. Used plainly, it would turn into 0x1F00.
#define API_NAME(parent, name, parentText)                                                                   \
    constants.push_back({#parent "_" #name, sysinfo::keys::parent##_##name, Form::ApiName, ""});
    // The macros must be defined before this line and are removed after it, as their short names
    // would otherwise affect the rest of the file.
    SYSINFO_KEY_LIST(PATH, SEGMENT, ITEM, API_NAME)
#undef PATH
#undef SEGMENT
#undef ITEM
#undef API_NAME
    return constants;
}

// The naming rule: upper case, every run of "/", " ", "(" and ")" as one "_", no trailing "_".
std::string nameFromText(const std::string& text)
{
    // "features/camera (face)" becomes FEATURES_CAMERA_FACE: the blank and the opening bracket
    // form one run and give one "_", and the "_" from the closing bracket is removed at the end.
    std::string name;
    bool inSeparatorRun = false;
    for (char c : text)
    {
        if (c == '/' || c == ' ' || c == '(' || c == ')')
        {
            if (!inSeparatorRun)
                name += '_';
            inSeparatorRun = true;
            continue;
        }
        inSeparatorRun = false;
        // toupper is defined only for values of unsigned char and EOF, hence the inner cast.
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

// Empty segments are kept: "a//b" gives "a", "" and "b", and a trailing "/" gives a last empty
// segment. The word pattern in the segment test then rejects them.
std::vector<std::string> segmentsOf(const std::string& text)
{
    std::vector<std::string> segments;
    std::string::size_type begin = 0;
    for (auto end = text.find('/'); end != std::string::npos; end = text.find('/', begin))
    {
        segments.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    segments.push_back(text.substr(begin));
    return segments;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // A text shorter than the prefix compares unequal, so no length check is needed.
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TEST(KeysTest, CountsOfTheVocabulary)
{
    const std::vector<KeyConstant> constants = allConstants();
    // The total is made up of 112 items, 10 segments and 57 API names, which leaves 95 complete
    // paths. Adding a key means updating this number and the matching count below.
    EXPECT_EQ(constants.size(), 274u);

    std::map<std::string, size_t> itemsPerGroup, segmentsPerParent, itemTexts;
    size_t glFeatures = 0, eglFeatures = 0;
    for (const KeyConstant& c : constants)
    {
        if (c.form == Form::Item)
        {
            ++itemsPerGroup[c.owner];
            ++itemTexts[c.text];
        }
        if (c.form == Form::Segment)
            ++segmentsPerParent[c.owner];
        // The condition adds 0 or 1. Both prefixes are counted apart, so a feature moved from one
        // API to the other is noticed although the total stays the same.
        glFeatures += c.form == Form::ApiName && startsWith(c.text, "api/gl/features/");
        eglFeatures += c.form == Form::ApiName && startsWith(c.text, "api/egl/features/");
    }
    const std::map<std::string, size_t> expectedItems = {{"API_CL_PLATFORMS", 5},
                                                         {"API_CL_DEVICES", 62},
                                                         {"API_CL_CONFIGURATIONS", 2},
                                                         {"API_GL_CONFIGURATIONS", 2},
                                                         {"CAMERA", 16},
                                                         {"CPU", 7},
                                                         {"DISPLAY", 7},
                                                         {"GPU", 7},
                                                         {"STORAGE", 4}};
    // Comparing whole maps also catches a group that is new or has disappeared, not just a changed
    // count.
    EXPECT_EQ(itemsPerGroup, expectedItems);
    EXPECT_EQ(segmentsPerParent, (std::map<std::string, size_t>{{"API_CL", 8}, {"API_GL", 2}}));
    EXPECT_EQ(glFeatures, 53u);
    EXPECT_EQ(eglFeatures, 4u);

    // Item suffixes that several groups share; each group composes its own keys from them.
    std::map<std::string, size_t> shared;
    // Suffixes used by a single group are left out; only those with a count of two or more are
    // compared.
    for (const auto& [text, count] : itemTexts)
        if (count > 1)
            shared[text] = count;
    const std::map<std::string, size_t> expectedShared = {{"name", 6},    {"major", 5},     {"minor", 5},
                                                          {"type", 4},    {"vendor", 3},    {"version", 2},
                                                          {"profile", 2}, {"extensions", 2}};
    EXPECT_EQ(shared, expectedShared);
}

TEST(KeysTest, NamesFollowTheirTexts)
{
    const std::vector<KeyConstant> constants = allConstants();
    std::set<std::string> names;
    for (const KeyConstant& c : constants)
        names.insert(c.name);
    // The set drops duplicates, so equal sizes mean that all names differ.
    EXPECT_EQ(names.size(), constants.size()) << "a name is used twice";

    for (const KeyConstant& c : constants)
    {
        switch (c.form)
        {
        case Form::Path:
            // A path carries its full text, so the name follows from it alone: "battery/level"
            // gives BATTERY_LEVEL.
            EXPECT_EQ(c.name, nameFromText(c.text));
            break;
        case Form::ApiName:
            EXPECT_EQ(c.name, nameFromText(c.text));
            EXPECT_TRUE(
                (startsWith(c.text, "api/gl/features/GL_") || startsWith(c.text, "api/egl/features/EGL_")))
                << c.text;
            break;
        case Form::Segment:
            // The parent is part of the name but not of the text: "devices" below API_CL is named
            // API_CL_DEVICES.
            EXPECT_EQ(c.name, c.owner + "_" + nameFromText(c.text));
            EXPECT_TRUE(c.owner == "API_CL" || c.owner == "API_GL") << c.name;
            // A segment is one level deep; composing keys adds the "/" around it.
            EXPECT_EQ(c.text.find('/'), std::string::npos) << c.name;
            break;
        case Form::Item:
            // An item's text may hold a "/": "res/x" in the group DISPLAY gives
            // DISPLAY_ITEM_RES_X.
            EXPECT_EQ(c.name, c.owner + "_ITEM_" + nameFromText(c.text));
            // Keys of items are composed from the group's own constant, so an item whose group has
            // none could not be reached.
            EXPECT_TRUE(names.count(c.owner)) << c.name << ": no constant names its group";
            break;
        }
    }
}

TEST(KeysTest, SegmentsAreLowerCaseWordsSaveTheNamedExceptions)
{
    // Needs at least one character, and no "_" at either end or doubled. regex_match tests the
    // whole segment, not a part of it.
    const std::regex word("[a-z0-9]+(_[a-z0-9]+)*");
    const std::regex apiName("E?GL_[A-Z0-9_]+");
    const std::regex cameraFeature("camera \\([a-z]+\\)");
    size_t cameraFeatures = 0;
    for (const KeyConstant& c : allConstants())
    {
        const std::vector<std::string> segments = segmentsOf(c.text);
        for (size_t i = 0; i < segments.size(); ++i)
        {
            const std::string& segment = segments[i];
            const bool last = i + 1 == segments.size();
            // Upper case is accepted only at the end of an API name; its leading segments, such as
            // "api" and "gl", must still be plain words.
            if (c.form == Form::ApiName && last)
            {
                EXPECT_TRUE(std::regex_match(segment, apiName)) << c.text;
            }
            else if (std::regex_match(segment, cameraFeature))
            {
                // The form with brackets is allowed directly below "features" and nowhere else.
                EXPECT_TRUE(c.form == Form::Path && segments.size() == 2 && segments[0] == "features")
                    << c.text;
                ++cameraFeatures;
            }
            else
            {
                EXPECT_TRUE(std::regex_match(segment, word))
                    << "\"" << c.text << "\" segment \"" << segment << "\"";
            }
        }
    }
    // Without this count the exception could fall out of use, or spread to further keys,
    // unnoticed.
    EXPECT_EQ(cameraFeatures, 2u);
}

TEST(KeysTest, NoTwoConstantsComposeTheSameKey)
{
    // Complete keys must differ from one another; segments and items need to differ only within
    // their owner, as several groups share suffixes like "name".
    std::set<std::string> complete, relative;
    for (const KeyConstant& c : allConstants())
    {
        if (c.form == Form::Path || c.form == Form::ApiName)
            EXPECT_TRUE(complete.insert(c.text).second) << c.text;
        else
            EXPECT_TRUE(relative.insert(c.owner + " " + c.text).second) << c.name;
    }
}

TEST(KeysTest, CompleteKeysByEachForm)
{
    namespace k = sysinfo::keys;
    // Segments and indices are joined by hand here to spell out the nesting: device0 extends
    // platform0, so devices are numbered within their platform.
    const std::string platform0 = k::API_CL + "/" + k::API_CL_PLATFORMS + "/0";
    const std::string device0 = platform0 + "/" + k::API_CL_DEVICES + "/0";
    // Each row sets a key composed from constants against its literal spelling, so a change to a
    // constant's text shows up as a changed key. Index 10 shows that indices are written in plain
    // decimal, and the last row that a group may itself consist of several segments.
    const struct
    {
        std::string composed;
        const char* text;
    } cases[] = {
        {k::BATTERY_LEVEL, "battery/level"},
        {k::API_CL + "/" + k::API_CL_AVAILABLE, "api/cl/available"},
        {k::API_CL + "/" + k::API_CL_CONFIGURATION_COUNT, "api/cl/configuration_count"},
        {sysinfo::makeKey(k::CPU, 0, k::CPU_ITEM_NAME), "cpu/0/name"},
        {sysinfo::makeKey(k::GPU, 0, k::GPU_ITEM_NAME), "gpu/0/name"},
        {sysinfo::makeKey(k::CPU, 10, k::CPU_ITEM_NAME), "cpu/10/name"},
        {sysinfo::makeKey(k::DISPLAY, 1, k::DISPLAY_ITEM_RES_X), "display/1/res/x"},
        {platform0 + "/" + k::API_CL_PLATFORMS_ITEM_NAME, "api/cl/platforms/0/name"},
        {platform0 + "/" + k::API_CL_DEVICE_COUNT, "api/cl/platforms/0/device_count"},
        {device0 + "/" + k::API_CL_DEVICES_ITEM_NAME, "api/cl/platforms/0/devices/0/name"},
        {sysinfo::makeKey(k::API_CL + "/" + k::API_CL_CONFIGURATIONS, 3, k::API_CL_CONFIGURATIONS_ITEM_TYPE),
         "api/cl/configurations/3/type"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.composed, c.text);
}

TEST(KeysTest, CountWordsCoverOneToTwenty)
{
    // The word for n is at index n - 1: "quad" for four is at 3, and "icosa" for twenty at 19.
    // Only counts from 1 to 20 may be looked up, after subtracting one.
    EXPECT_EQ(std::size(sysinfo::countWords), 20u);
    EXPECT_EQ(sysinfo::countWords[0], "single");
    EXPECT_EQ(sysinfo::countWords[1], "dual");
    EXPECT_EQ(sysinfo::countWords[3], "quad");
    EXPECT_EQ(sysinfo::countWords[19], "icosa");
}
