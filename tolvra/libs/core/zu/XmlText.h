#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zu
{

// The parser a text is checked for: they read a few kinds of markup differently.
enum class XmlParser
{
    // TinyXML: every "<?" and "<!" markup but comments and CDATA ends at its first '>'; the
    // declaration's version, encoding and standalone values may be quoted.
    tinyXml,
    // Standard-conforming parsers (Qt's): processing instructions end at "?>";
    // a document type declaration is refused, as its entities could nest elements unseen.
    standard
};

// What an XML text from outside may be before an XML parser reads it.
struct XmlTextLimits
{
    // The largest XML file the data folder carries, the face cascade, is under 1 MiB.
    std::size_t maxBytes = 8u << 20;
    // The library parses, visits and deletes elements by recursion: its stack and its time
    // grow with the depth (quadratically in time). Our files nest about ten levels.
    int maxDepth = 256;
    XmlParser parser = XmlParser::tinyXml;

    static XmlTextLimits of(XmlParser reader)
    {
        XmlTextLimits limits;
        limits.parser = reader;
        return limits;
    }
};

// Why the text must not be parsed, empty when it may: too large, not well-formed UTF-8
// (TinyXML reads past the end of a text that ends inside a character), a NUL or a byte order
// mark past the start (TinyXML skips those as white space in some places only), or elements
// nested deeper than the limit (parsers recurse per level). One pass, no recursion; the depth
// follows the parser's own reading of tags, quoted values, comments, CDATA sections,
// declarations and processing instructions.
std::string xmlTextFault(std::string_view text, const XmlTextLimits& limits = {});

// Why a text of that many bytes must not be parsed, empty when it may: what xmlTextFault says of
// its size, for a reader that would refuse a file before reading it.
std::string xmlSizeFault(std::uint64_t bytes, std::size_t maxBytes);

} // namespace zu
