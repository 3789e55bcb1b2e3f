#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zu
{

// What an XML text from outside may be before the XML library (TinyXML) parses it.
struct XmlTextLimits
{
    // The largest XML file the data folder carries, the face cascade, is under 1 MiB.
    std::size_t maxBytes = 8u << 20;
    // The library parses, visits and deletes elements by recursion: its stack and its time
    // grow with the depth (quadratically in time). Our files nest about ten levels.
    int maxDepth = 256;
};

// Why the text must not be parsed, empty when it may: too large, not well-formed UTF-8 (the
// library reads past the end of a text that ends inside a character), a NUL or a byte order
// mark past the start (the library skips those as white space in some places only), or
// elements nested deeper than the limit. One pass, no recursion; the depth follows the
// library's own reading of tags, quoted values, comments, CDATA sections and declarations.
std::string xmlTextFault(std::string_view text, const XmlTextLimits& limits = {});

} // namespace zu
