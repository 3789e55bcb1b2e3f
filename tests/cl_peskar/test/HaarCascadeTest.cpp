/*
 * Tests the cascade parser against small generated documents and against the full frontal-face
 * cascade in the bundle. The generated ones come from a spec that can drop or alter one element,
 * so each test changes a single thing and looks at the parsed trees or at the error text. The
 * bundled document is compared number by number with the OpenCV file it corresponds to, which is
 * read here by separate code so that a parser mistake cannot hide on both sides.
 */
#include "tests/cl_peskar/HaarCascade.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <tinyxml.h>
#include <vector>

namespace
{

// A file that cannot be opened gives an empty string and no error, so the caller has to check for
// emptiness. Binary mode keeps the bytes as they are stored.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A small cascade document; each part can be left out by the name of its element.
struct DocumentSpec
{
    std::string omit;
    std::string size = "20 20";
    std::string thirdRect = "<_>0 0 5 3 2.</_>";
    std::string tilted = "0";
};

// An omitted element takes its whole content with it: leaving out "feature" also removes the
// "rects" and "tilted" nested inside.
std::string element(const std::string& name, const std::string& content, const std::string& omit)
{
    return name == omit ? std::string() : "<" + name + ">" + content + "</" + name + ">";
}

// Builds the text from the inside out: rectangles, feature, node, tree, stage. The stage holds the
// same tree twice, so a default document has one stage with two equal trees.
std::string document(const DocumentSpec& d)
{
    const std::string rects = "<_>3 7 14 4 -1.</_><_>3 9 14 2 2.</_>" + d.thirdRect;
    const std::string feature =
        element("feature", element("rects", rects, d.omit) + element("tilted", d.tilted, d.omit), d.omit);
    const std::string node = feature + element("threshold", "4.0141958743333817e-03", d.omit) +
                             element("left_val", "0.0337941907346249", d.omit) +
                             element("right_val", "0.8378106951713562", d.omit);
    const std::string tree = "<_><_>" + node + "</_></_>";
    const std::string stage = element("trees", tree + tree, d.omit) +
                              element("stage_threshold", "0.8226894140", d.omit) +
                              element("parent", "-1", d.omit) + element("next", "-1", d.omit);
    return "<?xml version=\"1.0\"?><opencv_storage><cascade type_id=\"opencv-haar-classifier\">" +
           element("size", d.size, d.omit) +
           (d.omit == "stages" ? "" : "<stages><_>" + stage + "</_></stages>") +
           "</cascade></opencv_storage>";
}

// Does not look at what parse returns; a parse that throws ends the calling test with that
// exception.
std::unique_ptr<HaarCascade> parsed(const std::string& xml)
{
    auto cascade = std::make_unique<HaarCascade>(xml);
    cascade->parse();
    return cascade;
}

// Construction and parsing share the try block, so a refusal from either one is returned as text.
// The fallback "no error" contains none of the fragments the tests search for, so an accepted
// document fails their checks.
std::string parseError(const std::string& xml)
{
    try
    {
        HaarCascade cascade(xml);
        cascade.parse();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "no error";
}

TEST(HaarCascadeDocument, ReadsStagesTreesAndRectangles)
{
    HaarCascade cascade(document({}));
    ASSERT_TRUE(cascade.parse());
    EXPECT_EQ(cascade.windowWidth(), 20);
    EXPECT_EQ(cascade.windowHeight(), 20);
    EXPECT_EQ(cascade.stageCount(), 1);
    // One entry per stage, holding the number of its trees; the trees themselves sit in one flat
    // list across stages.
    EXPECT_EQ(cascade.stageTreeCounts(), std::vector<int>{2});
    ASSERT_EQ(cascade.stageThresholds().size(), 1u);
    EXPECT_FLOAT_EQ(cascade.stageThresholds()[0], 0.8226894140f);
    ASSERT_EQ(cascade.trees().size(), 2u);
    const HaarTree& t = cascade.trees()[0];
    EXPECT_FLOAT_EQ(t.threshold, 4.0141958743333817e-03f);
    EXPECT_FLOAT_EQ(t.leftValue, 0.0337941907346249f);
    EXPECT_FLOAT_EQ(t.rightValue, 0.8378106951713562f);
    EXPECT_EQ(t.rectCount, 3);
    EXPECT_EQ(t.rects[0].x, 3);
    EXPECT_EQ(t.rects[0].y, 7);
    EXPECT_EQ(t.rects[0].width, 14);
    EXPECT_EQ(t.rects[0].height, 4);
    // Weights are compared exactly because -1 and 2 have exact float values, unlike the decimals
    // above.
    EXPECT_EQ(t.rects[0].weight, -1.0f);
    EXPECT_EQ(t.rects[1].weight, 2.0f);
    EXPECT_EQ(t.rects[2].width, 5);
}

TEST(HaarCascadeDocument, EdgeCasesOfTheWalk)
{
    DocumentSpec twoRects;
    twoRects.thirdRect.clear();
    // The tree is copied out, since the cascade returned by the helper is destroyed at the end of
    // this statement.
    const HaarTree two = parsed(document(twoRects))->trees()[0];
    EXPECT_EQ(two.rectCount, 2);
    // With two rectangles the third slot must read as zeros, so code that visits all three slots
    // adds nothing for it.
    EXPECT_EQ(two.rects[2].x + two.rects[2].y + two.rects[2].width + two.rects[2].height, 0);
    EXPECT_EQ(two.rects[2].weight, 0.0f);

    DocumentSpec tilted;
    tilted.tilted = "1";
    // A tilted flag of 1 is not refused, and the rectangles are read as usual.
    EXPECT_EQ(parsed(document(tilted))->trees()[0].rects[0].x, 3);

    DocumentSpec threeNumbers;
    threeNumbers.size = "24 24 24";
    // Numbers after the second in the size text are ignored.
    EXPECT_EQ(parsed(document(threeNumbers))->windowHeight(), 24);

    // Missing numbers of a rectangle read as 0.
    DocumentSpec shortRect;
    shortRect.thirdRect = "<_>4 5</_>";
    const HaarRect r = parsed(document(shortRect))->trees()[0].rects[2];
    EXPECT_EQ(r.x, 4);
    EXPECT_EQ(r.y, 5);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.weight, 0.0f);

    // A tree of two nodes is read from its first node alone.
    std::string twoNodes = document({});
    const std::string node = "<_><feature>";
    const size_t at = twoNodes.find(node);
    // A rectangle's closing tag is followed by another rectangle or by the end of "rects", so the
    // first double closing tag after the node's start ends the node and then its tree. Adding 4,
    // the length of one closing tag, keeps the node's own and stops before the tree's.
    const size_t end = twoNodes.find("</_></_>", at);
    const std::string first = twoNodes.substr(at, end + 4 - at);
    twoNodes.insert(end + 4, first);
    // The copied node went inside the first tree, so the count stays at 2; a parser taking nodes
    // for trees would report 3.
    EXPECT_EQ(parsed(twoNodes)->trees().size(), 2u);
}

TEST(HaarCascadeDocument, EachMissingElementFailsWithItsName)
{
    const std::vector<std::string> names = {"size",     "stages",    "trees",   "stage_threshold",
                                            "parent",   "next",      "feature", "threshold",
                                            "left_val", "right_val", "rects",   "tilted"};
    for (const std::string& name : names)
    {
        DocumentSpec spec;
        spec.omit = name;
        const std::string error = parseError(document(spec));
        // The size element is found by position: without it the stages stand in and have no text.
        const std::string expected = "\"" + name + "\"";
        EXPECT_NE(error.find("Haar cascade: "), std::string::npos) << name << ": " << error;
        EXPECT_NE(error.find(expected), std::string::npos) << name << ": " << error;
    }
    // The first text never closes its elements; the second is well-formed but its root is empty.
    EXPECT_NE(parseError("<opencv_storage><cascade>").find("does not parse"), std::string::npos);
    EXPECT_NE(parseError("<opencv_storage/>").find("\"cascade\""), std::string::npos);
    // The complaint is about the stages, so the odd names of the root and its child were accepted:
    // both are found by position.
    EXPECT_NE(parseError("<a><b><size>20 20</size></b></a>").find("\"stages\""), std::string::npos);
    DocumentSpec oneRect;
    oneRect.thirdRect.clear();
    std::string single = document(oneRect);
    // With the third rectangle already empty, removing the second leaves one, which is too few.
    // The fragment searched for has no closing quote, so the message may continue after the name.
    single.erase(single.find("<_>3 9 14 2 2.</_>"), std::string("<_>3 9 14 2 2.</_>").size());
    EXPECT_NE(parseError(single).find("\"rects"), std::string::npos);
    DocumentSpec empty;
    // Here the element is present but empty, which has its own message, apart from that of a
    // missing element.
    empty.tilted.clear();
    EXPECT_NE(parseError(document(empty)).find("\"tilted\" has no text"), std::string::npos);
}

// Texts the XML library would read past their end or recurse through until the stack ends.
TEST(HaarCascadeDocument, TextsTheXmlLibraryMishandlesAreRefused)
{
    // The byte order mark takes 3 bytes and the declaration up to the version digits 18, so the
    // appended byte sits at offset 21, the one the error must name. Each is the lead of a two-,
    // three- or four-byte sequence whose remaining bytes never come.
    const std::string declaration = "\xEF\xBB\xBF<?xml version=\"1.0";
    for (const char* lead : {"\xC3", "\xE2", "\xF0"})
    {
        const std::string error = parseError(declaration + lead);
        EXPECT_EQ(error, "Haar cascade: the XML text is not well-formed UTF-8 at byte 21") << error;
    }
    for (int levels : {30000, 100000})
    {
        std::string deep;
        for (int i = 0; i < levels; ++i)
            deep += "<_>";
        // Each opening tag is 3 bytes, so 256 permitted levels end at byte 768, where the 257th
        // tag begins. Both depths give the same message because the check stops at the first level
        // too many.
        EXPECT_EQ(parseError(deep + document({})),
                  "Haar cascade: the XML text nests elements deeper than 256 levels at byte 768")
            << levels;
    }
}

// The source document in the shared-feature layout, read on its own.
struct SourceTree
{
    std::vector<std::vector<double>> rects;
    double threshold, left, right;
};

TEST(HaarCascadeBundle, ConvertedDocumentHoldsTheWholeSourceCascade)
{
    TiXmlDocument source;
    ASSERT_TRUE(source.LoadFile("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml"));
    const TiXmlElement* cascadeElement =
        source.FirstChildElement("opencv_storage")->FirstChildElement("cascade");
    // Indexed by feature, rectangle and number; a rectangle's numbers are x, y, width, height and
    // weight. Tree nodes refer to features by their position in this list, so the order of the
    // document has to be kept.
    std::vector<std::vector<std::vector<double>>> features;
    for (const TiXmlElement* f = cascadeElement->FirstChildElement("features")->FirstChildElement(); f;
         f = f->NextSiblingElement())
    {
        features.emplace_back();
        for (const TiXmlElement* r = f->FirstChildElement("rects")->FirstChildElement(); r;
             r = r->NextSiblingElement())
        {
            std::istringstream in(r->GetText());
            std::vector<double> numbers;
            for (double v; in >> v;)
                numbers.push_back(v);
            features.back().push_back(numbers);
        }
    }

    const std::string path =
        CORVANE_BUNDLE_DIR "/data/cvx/media/common/facedetect/haarcascade_frontalface_alt.xml";
    const std::string converted = readText(path);
    ASSERT_FALSE(converted.empty()) << path;
    // The notices must be present in the converted text too; the parser's results would not reveal
    // their loss.
    EXPECT_NE(converted.find("Intel License Agreement"), std::string::npos);
    EXPECT_NE(converted.find("Created by Rainer Lienhart"), std::string::npos);
    HaarCascade cascade(converted);
    ASSERT_TRUE(cascade.parse());
    EXPECT_EQ(cascade.windowWidth(), 20);
    EXPECT_EQ(cascade.windowHeight(), 20);

    // This index runs on through all stages, matching the parser's flat tree list, while the tree
    // count below restarts with each stage.
    size_t treeIndex = 0;
    int stageIndex = 0;
    for (const TiXmlElement* stage = cascadeElement->FirstChildElement("stages")->FirstChildElement(); stage;
         stage = stage->NextSiblingElement(), ++stageIndex)
    {
        ASSERT_LT(stageIndex, cascade.stageCount());
        // Exact comparison: the source text is read as a double and then narrowed to float, so a
        // digit lost in conversion that changes the float shows up.
        EXPECT_EQ(cascade.stageThresholds()[stageIndex],
                  static_cast<float>(std::atof(stage->FirstChildElement("stageThreshold")->GetText())));
        int trees = 0;
        for (const TiXmlElement* weak = stage->FirstChildElement("weakClassifiers")->FirstChildElement();
             weak; weak = weak->NextSiblingElement(), ++trees, ++treeIndex)
        {
            std::istringstream node(weak->FirstChildElement("internalNodes")->GetText());
            std::istringstream leaves(weak->FirstChildElement("leafValues")->GetText());
            int left, right, feature;
            double threshold, leftValue, rightValue;
            // The first two numbers are read only to get to the feature index and the threshold
            // behind them.
            node >> left >> right >> feature >> threshold;
            leaves >> leftValue >> rightValue;
            ASSERT_LT(treeIndex, cascade.trees().size());
            const HaarTree& t = cascade.trees()[treeIndex];
            EXPECT_EQ(t.threshold, static_cast<float>(threshold));
            EXPECT_EQ(t.leftValue, static_cast<float>(leftValue));
            EXPECT_EQ(t.rightValue, static_cast<float>(rightValue));
            // An index outside the list throws here and fails the test instead of reading beyond
            // it.
            const auto& rects = features.at(static_cast<size_t>(feature));
            // Must stop the test on a mismatch, because the loop below indexes the parsed
            // rectangles by the source's count.
            ASSERT_EQ(t.rectCount, static_cast<int>(rects.size()));
            for (size_t k = 0; k < rects.size(); ++k)
            {
                EXPECT_EQ(t.rects[k].x, static_cast<int>(rects[k][0]));
                EXPECT_EQ(t.rects[k].y, static_cast<int>(rects[k][1]));
                EXPECT_EQ(t.rects[k].width, static_cast<int>(rects[k][2]));
                EXPECT_EQ(t.rects[k].height, static_cast<int>(rects[k][3]));
                EXPECT_EQ(t.rects[k].weight, static_cast<float>(rects[k][4]));
            }
        }
        EXPECT_EQ(cascade.stageTreeCounts()[stageIndex], trees);
    }
    // The check inside the loop catches a parsed cascade with too few stages; this one also
    // catches extra stages.
    EXPECT_EQ(cascade.stageCount(), stageIndex);
    // Fixed totals catch what the comparison cannot: both documents lacking the same stages or
    // trees.
    EXPECT_EQ(cascade.stageCount(), 22);
    EXPECT_EQ(cascade.trees().size(), 2135u);
}

} // namespace
