/*
 * Checks that zu::xmlTextFault gives an empty string for a text that may be parsed and otherwise a
 * message saying what is wrong, often with a zero-based byte offset. The table tests build their
 * texts with nested and repeated and look for a part of the expected message, by default under the
 * rules of TinyXML and in one test under those of standard parsers. The last test needs no
 * expected messages: it lets TinyXML parse random texts, measures the tree with parsedDepth, and
 * asks that each one nested beyond the limit is refused. The tests share only constants, so they
 * may run in any order.
 */
#include "zu/XmlText.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <tinyxml.h>
#include <vector>

namespace
{

// Writes all the opening pieces first and then as many closing ones, so the deepest point equals
// levels: nested(2) gives "<a><a></a></a>". With the default pieces each level costs 7 bytes, and
// zero levels give an empty text.
std::string nested(int levels, const std::string& open = "<a>", const std::string& close = "</a>")
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += open;
    for (int i = 0; i < levels; ++i)
        text += close;
    return text;
}

// Puts the copies side by side without closing anything, so a piece that leaves an element open
// nests one level deeper with each copy.
std::string repeated(int times, const std::string& piece)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// At most 1024 bytes and 4 levels, given by position. The literals 5, 12 and 1025 in the tables
// below follow from these two values and must change with them.
const zu::XmlTextLimits smallLimits{1024, 4};

// The name is only printed when a check fails. The text is a std::string so that it can hold a NUL
// byte.
struct TextCase
{
    const char* name;
    std::string text;
};

TEST(XmlText, AcceptsWhatOurFilesHold)
{
    const std::vector<TextCase> cases = {
        {"settings",
         "<?xml version=\"1.0\"?>\n<XZB_SCENE_SETTINGS>\r\n<datapath>d/</datapath></XZB_SCENE_SETTINGS>"},
        {"byte order mark at the start", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>"},
        {"two, three and four byte characters", "<r>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E</r>"},
        {"markup inside a comment", "<r><!-- <a><a><a><a><a> --></r>"},
        {"markup inside CDATA", "<r><![CDATA[<a><a><a><a><a>]]></r>"},
        {"markup inside quoted values", "<r x=\"<a><a><a><a><a>\" y='<b><b><b>'/>"},
        {"self-closing elements in a row", "<r>" + repeated(50, "<a/>") + "</r>"},
        {"as deep as allowed", nested(4)},
        {"cascade shape", "<root><cascade><size>20 20</size><stages><_><trees><_><_><feature><rects>"
                          "<_>3 7 14 4 -1.</_><_>3 9 14 2 2.</_></rects><tilted>0</tilted></feature>"
                          "</_></_></trees></_></stages></cascade></root>"},
    };
    // The cascade text needs all 10 levels: root, cascade, stages, _, trees, _, _, feature, rects
    // and the innermost _.
    const zu::XmlTextLimits cascadeDepth{1024, 10};
    for (const TextCase& c : cases)
        EXPECT_EQ("", zu::xmlTextFault(c.text, cascadeDepth)) << c.name;
}

TEST(XmlText, RefusesTextsTheLibraryReadsBadly)
{
    const std::string bom = "\xEF\xBB\xBF";
    // Offsets count from zero and include the byte order mark. In the first case the mark takes 3
    // bytes and the declaration up to its version number 18, so the unfinished lead stands at byte
    // 21. In nested(5) four opening tags of 3 bytes come before the one that is too deep, hence
    // byte 12. The NUL case passes its length, 8, because a string built from the bare literal
    // would end at the NUL. The overlong form, C0 BC, would decode to "<".
    const std::vector<std::pair<TextCase, std::string>> cases = {
        // A declaration ending inside a character: the library reads past the text's end.
        {{"declaration ends in a two-byte lead", bom + "<?xml version=\"1.0\xC3"},
         "not well-formed UTF-8 at byte 21"},
        {{"declaration ends in a three-byte lead", bom + "<?xml version=\"1.0\xE2"}, "not well-formed UTF-8"},
        {{"declaration ends in a four-byte lead", bom + "<?xml version=\"1.0\xF0"}, "not well-formed UTF-8"},
        {{"second declaration ends in a lead", "<?xml version=\"1.0\"?><?xml version=\"1\xE2"}, "UTF-8"},
        {{"text ends in a lead", "<?xml version=\"1.0\"?><r>x\xF0\x9D\x84"}, "not well-formed UTF-8"},
        {{"lead before a continuation-less byte", "<r>\xC3<a/></r>"}, "not well-formed UTF-8 at byte 3"},
        {{"lone continuation byte", "<r>\x80</r>"}, "not well-formed UTF-8"},
        {{"overlong form", "<r>\xC0\xBC</r>"}, "not well-formed UTF-8"},
        {{"surrogate", "<r>\xED\xA0\x80</r>"}, "not well-formed UTF-8"},
        {{"past U+10FFFF", "<r>\xF4\x90\x80\x80</r>"}, "not well-formed UTF-8"},
        {{"NUL inside", std::string("<r>\0</r>", 8)}, "NUL byte at byte 3"},
        {{"byte order mark past the start", "<?xml \xEF\xBB\xBFversion=\"><a>\"?>"},
         "byte order mark past its start"},
        {{"U+FFFE", "<r>\xEF\xBF\xBE</r>"}, "byte order mark past its start"},
        {{"one level too deep", nested(5)}, "nests elements deeper than 4 levels at byte 12"},
        {{"too large", std::string(1025, ' ')}, "has 1025 bytes, more than the 1024 it may have"},
    };
    for (const auto& [c, expected] : cases)
    {
        const std::string fault = zu::xmlTextFault(c.text, smallLimits);
        // A text that is wrongly accepted fails here too, since nothing is found in an empty
        // fault.
        EXPECT_NE(std::string::npos, fault.find(expected)) << c.name << ": " << fault;
    }
}

// Depth the library would reach: markup that hides a close from a naive reading still nests.
TEST(XmlText, CountsDepthAsTheLibraryReadsMarkup)
{
    // Each piece opens an element and hides what looks like its end. Five copies therefore reach
    // level 5, one over the limit, while a reader that took the hidden end as real would fall back
    // to level 0 after each copy and find nothing wrong.
    const std::vector<TextCase> cases = {
        {"close inside a declaration's quoted value", repeated(5, "<a><?xml version=\"x></a>\"?>")},
        {"close inside a declaration, upper case and blanks",
         repeated(5, "<a><?XML\tEncoding = 'x></a>' ?>")},
        {"self-close inside a quoted value", repeated(5, "<a x=\"/>\">")},
        {"self-close inside a single-quoted value", repeated(5, "<a x='\"/>'>")},
        {"close inside a comment", repeated(5, "<a><!-- </a> -->")},
        {"close inside CDATA", repeated(5, "<a><![CDATA[</a>]]>")},
        {"names starting past ASCII", repeated(5, "<\xC3\xA9>")},
    };
    for (const TextCase& c : cases)
        EXPECT_NE("", zu::xmlTextFault(c.text, smallLimits)) << c.name;
}

// Standard-conforming parsers such as Qt's end processing instructions at "?>" and expand
// entities a document type declares.
TEST(XmlText, ReadsMarkupAsStandardParsersDo)
{
    zu::XmlTextLimits standard = zu::XmlTextLimits::of(zu::XmlParser::standard);
    // Only the depth is replaced; the other limits stay as the standard parser's set gives them.
    standard.maxDepth = smallLimits.maxDepth;
    // Ending the processing instruction at its first ">" would leave five <a> open inside <r>, 6
    // levels where 4 are allowed, so acceptance shows that it is read up to "?>".
    const std::vector<TextCase> accepted = {
        {"dictionary",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><resources><string name=\"a\">x</string>"
         "<!-- <a><a><a><a><a> --><string name=\"b\"><![CDATA[<a><a><a><a>]]></string></resources>"},
        {"processing instruction holding '>' and markup", "<r><?pi a > <a><a><a><a><a> ?></r>"},
    };
    for (const TextCase& c : accepted)
        EXPECT_EQ("", zu::xmlTextFault(c.text, standard)) << c.name;
    // Here the same rule works the other way: the </a> belongs to the instruction and closes
    // nothing, so five copies nest 5 deep.
    const std::vector<std::pair<TextCase, std::string>> refused = {
        {{"close inside a processing instruction", repeated(5, "<a><?pi ></a>?>")}, "deeper than 4 levels"},
        {{"names starting with a colon", repeated(5, "<:a>")}, "deeper than 4 levels"},
        {{"document type with entities", "<!DOCTYPE r [<!ENTITY e \"<a><a>\">]><r>&e;</r>"},
         "the XML text declares a document type at byte 0"},
    };
    for (const auto& [c, expected] : refused)
    {
        const std::string fault = zu::xmlTextFault(c.text, standard);
        EXPECT_NE(std::string::npos, fault.find(expected)) << c.name << ": " << fault;
    }
}

TEST(XmlText, RefusesDeepTextsInOnePass)
{
    const zu::XmlTextLimits defaults;
    for (int levels : {30000, 100000})
    {
        const std::string text = nested(levels);
        // The limit is written out as 256 here, while the check after the loop takes it from the
        // defaults; a new default depth needs this text changed as well.
        EXPECT_NE(std::string::npos, zu::xmlTextFault(text).find("deeper than 256 levels")) << levels;
    }
    // Exactly the allowed depth must still pass, which pins the limit as inclusive.
    EXPECT_EQ("", zu::xmlTextFault(nested(defaults.maxDepth)));
}

// Element depth of what the library parsed (it keeps the part before an error).
int parsedDepth(const std::string& text)
{
    // Owns every node whose pointer is kept below, so it has to outlive the walk.
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    int deepest = 0;
    // Nodes still to be visited, each with its element depth; the document itself counts as 0. The
    // order of visits doesn't matter, as only the greatest depth is kept.
    std::vector<std::pair<const TiXmlNode*, int>> open{{&document, 0}};
    while (!open.empty())
    {
        // Copies the pair, because pop_back destroys the entry that a reference would point to.
        const auto [node, depth] = open.back();
        open.pop_back();
        deepest = std::max(deepest, depth);
        // Only elements add a level. Text, comments and declarations keep their parent's depth, so
        // "<a><a>x</a></a>" measures 2.
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
            open.emplace_back(child, depth + (child->ToElement() ? 1 : 0));
    }
    return deepest;
}

// Random texts of the pieces the library treats specially, opening elements half of the time:
// whatever it nests deeper than the limit is refused.
TEST(XmlText, NeverPassesWhatTheLibraryNestsTooDeep)
{
    // Each piece holds whole UTF-8 characters, so no joined text can be refused for its encoding.
    const std::vector<std::string> pieces = {"<a>",
                                             "</a>",
                                             "<a/>",
                                             "<b x=\"",
                                             "<b x='",
                                             "\"",
                                             "'",
                                             ">",
                                             "/>",
                                             "<?xml ",
                                             "<?XML ",
                                             "<?xml version=\"",
                                             "<?xml encoding='",
                                             "version=",
                                             "encoding =",
                                             "standalone",
                                             "<!--",
                                             "-->",
                                             "<![CDATA[",
                                             "]]>",
                                             "<!",
                                             "<?",
                                             " ",
                                             "\t",
                                             "x",
                                             "=",
                                             "/",
                                             "</",
                                             "<\xC3\xA9",
                                             "&#x41;",
                                             "&amp;"};
    // The fixed seed makes a run repeatable with the same standard library.
    std::mt19937 random(44);
    // Twice the table's range: the lower half of the numbers picks a piece and the upper half
    // stands for "<a>". With 31 pieces, one of them "<a>" itself, that makes 32 of 62 draws an
    // opening element, enough to get past 4 levels often.
    std::uniform_int_distribution<std::size_t> pick(0, 2 * pieces.size() - 1);
    // The longest piece has 16 bytes, so 40 of them make at most 640, and the 1024-byte limit
    // can't be what refuses a text.
    std::uniform_int_distribution<int> length(1, 40);
    int refusedDeep = 0;
    for (int i = 0; i < 20000; ++i)
    {
        std::string text;
        for (int n = length(random); n > 0; --n)
        {
            const std::size_t k = pick(random);
            text += k < pieces.size() ? pieces[k] : "<a>";
        }
        // Compared in one direction only: a text that TinyXML nests less deeply may be refused or
        // accepted without failing the test.
        if (parsedDepth(text) > smallLimits.maxDepth)
        {
            ++refusedDeep;
            EXPECT_NE("", zu::xmlTextFault(text, smallLimits)) << text;
        }
    }
    // Guards against an empty success: if changed pieces or odds hardly ever produced deep texts,
    // the loop above would pass without having checked much.
    EXPECT_GT(refusedDeep, 100);
}

} // namespace
