// Rewrites an OpenCV cascade document of the shared-feature layout (one feature list, internal
// nodes and leaf values per weak classifier) in the per-tree layout the face detector walks, and
// writes the stage table the cascade kernels compile in.
//
//   corvane_haarconvert <source.xml> <converted.xml> <stages.cl>
//   corvane_haarconvert --kernel <stages.cl> <kernel text.cl> <published.cl>
#include "zu/XmlText.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tinyxml.h>
#include <vector>

namespace
{

// One decision stump. The fields stay as the text read from the source, so the converted file
// repeats their digits exactly and no rounding creeps in.
struct Tree
{
    std::string feature; // index into the feature list
    std::string threshold;
    std::string leftValue;
    std::string rightValue;
};

// A stage passes or fails on the sum of its trees; the order of the trees is kept from the source.
struct Stage
{
    std::string threshold;
    std::vector<Tree> trees;
};

// Turns a missing element into an exception, so calls can be chained without null tests. The
// reference points into the document, which must outlive it.
const TiXmlElement& child(const TiXmlNode& parent, const char* name)
{
    const TiXmlElement* found = parent.FirstChildElement(name);
    if (!found)
        throw std::runtime_error(std::string("missing element ") + name);
    return *found;
}

// GetText gives null for an element that is empty or does not start with text; that becomes an
// exception naming the element.
std::string text(const TiXmlElement& element)
{
    const char* t = element.GetText();
    if (!t)
        throw std::runtime_error(std::string("element without text: ") + element.Value());
    return t;
}

// Splits at any run of white space, so line breaks and indentation inside the XML text do not
// matter. Blank text gives an empty list.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

Stage readStage(const TiXmlElement& stage)
{
    Stage result;
    result.threshold = text(child(stage, "stageThreshold"));
    const TiXmlElement& weak = child(stage, "weakClassifiers");
    for (const TiXmlElement* c = weak.FirstChildElement(); c; c = c->NextSiblingElement())
    {
        // The node "0 -1 3 0.5" gives feature "3" and threshold "0.5"; its first two words are
        // dropped, since a stump has no further node to link to.
        const std::vector<std::string> node = words(text(child(*c, "internalNodes")));
        const std::vector<std::string> leaves = words(text(child(*c, "leafValues")));
        // The per-tree layout holds one node per tree: only stumps convert.
        if (node.size() != 4 || leaves.size() != 2)
            throw std::runtime_error("a weak classifier with more than one node");
        result.trees.push_back({node[2], node[3], leaves[0], leaves[1]});
    }
    return result;
}

struct Source
{
    // Stays empty when the document has no comment at its top level; writeConverted then writes
    // none.
    std::string licence;
    std::string width;
    std::string height;
    std::vector<Stage> stages;
    std::vector<std::vector<std::string>> features; // rectangle texts per feature
};

// Copies what the conversion needs into strings, because the parsed document ends with this
// function.
Source readSource(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Looks at the raw bytes before TinyXML parses them. When the file did not open, the stream
    // test skips this message and LoadFile below reports the failure instead.
    if (const std::string fault = zu::xmlTextFault(bytes.str()); in && !fault.empty())
        throw std::runtime_error("cannot read " + path + ": " + fault);
    TiXmlDocument doc;
    if (!doc.LoadFile(path.c_str()))
        throw std::runtime_error("cannot read " + path + ": " + doc.ErrorDesc());
    Source source;
    // Takes the first comment that is a direct child of the document; comments inside the root
    // element are not looked at.
    for (const TiXmlNode* n = doc.FirstChild(); n; n = n->NextSibling())
        if (const TiXmlComment* comment = n->ToComment())
        {
            source.licence = comment->Value();
            break;
        }
    const TiXmlElement& cascade = child(child(doc, "opencv_storage"), "cascade");
    source.width = text(child(cascade, "width"));
    source.height = text(child(cascade, "height"));
    const TiXmlElement& stages = child(cascade, "stages");
    for (const TiXmlElement* s = stages.FirstChildElement(); s; s = s->NextSiblingElement())
        source.stages.push_back(readStage(*s));
    const TiXmlElement& features = child(cascade, "features");
    for (const TiXmlElement* f = features.FirstChildElement(); f; f = f->NextSiblingElement())
    {
        // A feature without this element counts as upright. A tilted one must stop the run,
        // because writeConverted writes "0" for every feature and the tilt would be lost.
        if (const TiXmlElement* tilted = f->FirstChildElement("tilted"); tilted && text(*tilted) != "0")
            throw std::runtime_error("a tilted feature");
        std::vector<std::string> rects;
        for (const TiXmlElement* r = child(*f, "rects").FirstChildElement(); r; r = r->NextSiblingElement())
            rects.push_back(text(*r));
        // The place in this list is the index the trees refer to, so features must be added in
        // document order.
        source.features.push_back(rects);
    }
    return source;
}

// InsertEndChild stores a copy, so the result points at the copy owned by the parent. Children
// added to the local element afterwards would not reach the document.
TiXmlElement* add(TiXmlNode& parent, const char* name, const std::string& value = std::string())
{
    TiXmlElement element(name);
    if (!value.empty())
        element.InsertEndChild(TiXmlText(value.c_str()));
    return parent.InsertEndChild(element)->ToElement();
}

void writeConverted(const Source& source, const std::string& path)
{
    TiXmlDocument doc;
    // The blank encoding and standalone values are left out of the declaration, which then holds
    // just the version.
    doc.InsertEndChild(TiXmlDeclaration("1.0", "", ""));
    if (!source.licence.empty())
        doc.InsertEndChild(TiXmlComment(source.licence.c_str()));
    TiXmlElement* storage = add(doc, "opencv_storage");
    TiXmlElement* cascade = add(*storage, "haarcascade_frontalface_alt");
    cascade->SetAttribute("type_id", "opencv-haar-classifier");
    add(*cascade, "size", source.width + " " + source.height);
    TiXmlElement* stages = add(*cascade, "stages");
    int stageIndex = 0;
    for (const Stage& stage : source.stages)
    {
        TiXmlElement* s = add(*stages, "_");
        TiXmlElement* trees = add(*s, "trees");
        for (const Tree& tree : stage.trees)
        {
            // A negative index turns into a huge unsigned value, so the single comparison below
            // refuses both ends of the range before the list is read.
            const size_t index = static_cast<size_t>(std::atoi(tree.feature.c_str()));
            if (index >= source.features.size())
                throw std::runtime_error("feature index out of range: " + tree.feature);
            // Two nested elements: the outer one is the tree, the inner one its single node.
            TiXmlElement* node = add(*add(*trees, "_"), "_");
            TiXmlElement* feature = add(*node, "feature");
            TiXmlElement* rects = add(*feature, "rects");
            for (const std::string& r : source.features[index])
                add(*rects, "_", r);
            add(*feature, "tilted", "0");
            add(*node, "threshold", tree.threshold);
            add(*node, "left_val", tree.leftValue);
            add(*node, "right_val", tree.rightValue);
        }
        add(*s, "stage_threshold", stage.threshold);
        // Links the stages into a plain chain: three stages get the parents -1, 0 and 1.
        add(*s, "parent", std::to_string(stageIndex - 1));
        add(*s, "next", "-1");
        ++stageIndex;
    }
    if (!doc.SaveFile(path.c_str()))
        throw std::runtime_error("cannot write " + path);
}

void writeStageTable(const Source& source, const std::string& path)
{
    // Binary mode keeps "\n" as one byte on every platform, so the table can be compared byte for
    // byte.
    std::ofstream out(path, std::ios::binary);
    out << "// Stage table of the face cascade, written by corvane_haarconvert.\n";
    size_t treeCount = 0;
    for (const Stage& s : source.stages)
        treeCount += s.trees.size();
    out << "#define HAAR_WINDOW_SIZE " << source.width << "\n";
    out << "#define HAAR_STAGE_COUNT " << source.stages.size() << "\n";
    out << "#define HAAR_TREE_COUNT " << treeCount << "\n";
    out << "__constant int haarStageTreeCounts[HAAR_STAGE_COUNT] = {";
    for (size_t i = 0; i < source.stages.size(); ++i)
        out << (i ? ", " : "") << source.stages[i].trees.size();
    out << "};\n";
    // The detector reads the thresholds as floats; nine digits give the same float back.
    out << "__constant float haarStageThresholds[HAAR_STAGE_COUNT] = {";
    char number[32];
    for (size_t i = 0; i < source.stages.size(); ++i)
    {
        // The cast comes first, so the digits are those of the float and not of the longer source
        // text. "0.5" becomes 5.000000000e-01f; the suffix makes it a float literal in OpenCL. The
        // longest result, with sign and exponent, fits well within 32 characters.
        std::snprintf(number, sizeof number, "%.9ef",
                      static_cast<float>(std::atof(source.stages[i].threshold.c_str())));
        out << (i ? ", " : "") << number;
    }
    out << "};\n";
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// An empty file gives an empty string; failing to open is the case that throws.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Exit status 0 means success, 1 a failed conversion with its reason on the error stream, and 2 a
// wrong number of arguments.
int main(int argc, char** argv)
{
    try
    {
        if (argc == 5 && std::string(argv[1]) == "--kernel")
        {
            // Opening empties the output before the inputs are read, so it must not be one of
            // them. The table goes first because its macros and arrays have to be declared before
            // the kernel text that uses them.
            std::ofstream out(argv[4], std::ios::binary);
            out << readAll(argv[2]) << "\n" << readAll(argv[3]);
            if (!out)
                throw std::runtime_error(std::string("cannot write ") + argv[4]);
            return 0;
        }
        if (argc != 4)
        {
            std::cerr << "usage: corvane_haarconvert <source.xml> <converted.xml> <stages.cl>\n"
                         "       corvane_haarconvert --kernel <stages.cl> <kernel text.cl> <published.cl>\n";
            return 2;
        }
        // The source is read and checked before an output is touched, and a bad feature index
        // stops writeConverted before it saves, so a refused source leaves neither file behind.
        const Source source = readSource(argv[1]);
        writeConverted(source, argv[2]);
        writeStageTable(source, argv[3]);
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "corvane_haarconvert: " << e.what() << "\n";
        return 1;
    }
}
