/*
 * Turns the XML text of a Haar cascade into flat lists: the trees of all stages one after another,
 * with one tree count and one threshold per stage to cut them apart again. The constructor only
 * checks and parses the text; parse() throws for what went wrong there and then walks from the
 * root through the stages down to trees and rectangles. The upper levels are found by position,
 * the parts of a stage by element name. parse() appends to the lists without clearing them, so it
 * has to run once per object.
 */
#include "tests/cl_peskar/HaarCascade.h"

#include "zu/XmlText.h"

#include <cstdlib>
#include <stdexcept>
#include <tinyxml.h>

namespace
{

[[noreturn]] void missing(const std::string& name)
{
    throw std::runtime_error("Haar cascade: missing element \"" + name + "\"");
}

// Takes the first child element whatever it is called; role only names it in the error.
const TiXmlElement& firstChild(const TiXmlNode& parent, const char* role)
{
    const TiXmlElement* e = parent.FirstChildElement();
    if (!e)
        missing(role);
    return *e;
}

const TiXmlElement& namedChild(const TiXmlNode& parent, const char* name)
{
    const TiXmlElement* e = parent.FirstChildElement(name);
    if (!e)
        missing(name);
    return *e;
}

// GetText() is null for an element without leading text, so an empty element throws here instead
// of reading as 0.
std::string textOf(const TiXmlElement& element, const char* name)
{
    const char* text = element.GetText();
    if (!text)
        throw std::runtime_error(std::string("Haar cascade: element \"") + name + "\" has no text");
    return text;
}

// The pieces of a text split at each blank; white-space condensing leaves single blanks.
std::vector<std::string> piecesOf(const std::string& text)
{
    // "3 7 14 4 -1." gives five pieces. A blank at the end adds none, because start then equals
    // the text's size.
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

} // namespace

HaarCascade::HaarCascade(const std::string& xml)
    : document(std::make_unique<TiXmlDocument>()), textFault(zu::xmlTextFault(xml))
{
    // The cascade comes from the data folder: a text the XML library would mishandle is not parsed.
    if (textFault.empty())
        document->Parse(xml.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
}

HaarCascade::~HaarCascade() = default;

bool HaarCascade::parse()
{
    // Comes before the check of document->Error(): with a text fault the document was never parsed
    // and has no error to report.
    if (!textFault.empty())
        throw std::runtime_error("Haar cascade: " + textFault);
    if (document->Error())
        throw std::runtime_error(std::string("Haar cascade: the document does not parse: ") +
                                 document->ErrorDesc());
    const TiXmlElement& root = firstChild(*document, "root");
    const TiXmlElement& cascade = firstChild(root, "cascade");
    const TiXmlElement& size = firstChild(cascade, "size");
    parseSize(size);
    const TiXmlElement* stages = size.NextSiblingElement();
    if (!stages)
        missing("stages");
    cascadeStageCount = 0;
    for (const TiXmlElement* stage = stages->FirstChildElement(); stage; stage = stage->NextSiblingElement())
    {
        parseStage(*stage);
        ++cascadeStageCount;
    }
    return true;
}

void HaarCascade::parseSize(const TiXmlElement& size)
{
    const std::vector<std::string> pieces = piecesOf(textOf(size, "size"));
    // The first number is the width and a later one the height; with a single number the height
    // stays 0.
    for (size_t i = 0; i < pieces.size(); ++i)
        (i == 0 ? cascadeWindowWidth : cascadeWindowHeight) = std::atoi(pieces[i].c_str());
}

void HaarCascade::parseStage(const TiXmlElement& stage)
{
    for (const TiXmlElement* tree = namedChild(stage, "trees").FirstChildElement(); tree;
         tree = tree->NextSiblingElement())
    {
        HaarTree record;
        parseTree(*tree, record);
        cascadeTrees.push_back(record);
    }
    const double threshold =
        std::atof(textOf(namedChild(stage, "stage_threshold"), "stage_threshold").c_str());
    // Required for completeness, never used: every stage follows the previous one.
    textOf(namedChild(stage, "parent"), "parent");
    textOf(namedChild(stage, "next"), "next");
    cascadeStageThresholds.push_back(static_cast<float>(threshold));
    // The list holds the trees of all stages so far, so this stage's count is the growth since the
    // last one: sizes 3 and then 19 give counts 3 and 16.
    const int treesNow = static_cast<int>(cascadeTrees.size());
    cascadeStageTreeCounts.push_back(treesNow - treesBeforeStage);
    treesBeforeStage = treesNow;
}

void HaarCascade::parseTree(const TiXmlElement& tree, HaarTree& record)
{
    // Only the first node is read. Both leaf values are required, so a node that lacks one of them
    // throws.
    const TiXmlElement& node = firstChild(tree, "node");
    parseFeature(namedChild(node, "feature"), record);
    record.threshold =
        static_cast<float>(std::atof(textOf(namedChild(node, "threshold"), "threshold").c_str()));
    record.leftValue =
        static_cast<float>(std::atof(textOf(namedChild(node, "left_val"), "left_val").c_str()));
    record.rightValue =
        static_cast<float>(std::atof(textOf(namedChild(node, "right_val"), "right_val").c_str()));
}

int HaarCascade::parseFeature(const TiXmlElement& feature, HaarTree& record)
{
    const TiXmlElement& rects = namedChild(feature, "rects");
    const TiXmlElement* r0 = rects.FirstChildElement();
    // The guard on r0 lets an empty list of rectangles end in the same error as a list of one.
    const TiXmlElement* r1 = r0 ? r0->NextSiblingElement() : nullptr;
    if (!r1)
        missing("rects/_ (two rectangles)");
    const TiXmlElement* r2 = r1->NextSiblingElement();
    parseRect(*r0, record.rects[0]);
    parseRect(*r1, record.rects[1]);
    if (r2)
    {
        parseRect(*r2, record.rects[2]);
        record.rectCount = 3;
    }
    else
    {
        // The zero weight marks the third rectangle as absent for code that reads all three
        // without looking at rectCount.
        record.rects[2] = HaarRect();
        record.rectCount = 2;
    }
    return std::atoi(textOf(namedChild(feature, "tilted"), "tilted").c_str());
}

void HaarCascade::parseRect(const TiXmlElement& element, HaarRect& rect)
{
    // Missing numbers stay 0.
    const std::vector<std::string> pieces = piecesOf(textOf(element, "rect"));
    // The numbers come in this order with the weight fifth: "3 7 14 4 -1." is x 3, y 7, width 14,
    // height 4, weight -1.
    int* fields[4] = {&rect.x, &rect.y, &rect.width, &rect.height};
    for (size_t i = 0; i < pieces.size() && i < 4; ++i)
        *fields[i] = std::atoi(pieces[i].c_str());
    if (pieces.size() > 4)
        rect.weight = static_cast<float>(std::atof(pieces[4].c_str()));
}
