#include "zu/XmlText.h"

#include <cctype>

namespace zu
{

namespace
{

std::string atByte(std::size_t at)
{
    return " at byte " + std::to_string(at);
}

unsigned char byteAt(std::string_view text, std::size_t i)
{
    return static_cast<unsigned char>(text[i]);
}

// Length of the well-formed UTF-8 sequence at i; 0 when there is none (a lone lead or
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF).
std::size_t sequenceLength(std::string_view text, std::size_t i)
{
    const unsigned char lead = byteAt(text, i);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    }
    else
        return 0;
    if (text.size() - i < length || byteAt(text, i + 1) < low || byteAt(text, i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byteAt(text, i + k) < 0x80 || byteAt(text, i + k) > 0xBF)
            return 0;
    return length;
}

// U+FEFF, U+FFFE and U+FFFF, which the library skips as white space only once it knows the
// text is UTF-8: past the start they would make its reading of a declaration depend on state.
bool isSkippedMark(std::string_view sequence)
{
    return sequence == "\xEF\xBB\xBF" || sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF";
}

std::string encodingFault(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        if (text[i] == '\0')
            return "the XML text holds a NUL byte" + atByte(i);
        const std::size_t length = sequenceLength(text, i);
        if (length == 0)
            return "the XML text is not well-formed UTF-8" + atByte(i);
        if (i > 0 && length == 3 && isSkippedMark(text.substr(i, 3)))
            return "the XML text holds a byte order mark past its start" + atByte(i);
        i += length;
    }
    return {};
}

// Reads the text as the library does, far enough to know how deep its elements nest: element
// tags with their quoted values, end tags, comments, CDATA sections, declarations (whose
// version, encoding and standalone values may be quoted) and other markup up to its '>'.
class NestingScan
{
public:
    NestingScan(std::string_view text, const XmlTextLimits& limits)
        : text(text), maxDepth(limits.maxDepth), standard(limits.parser == XmlParser::standard)
    {
    }

    std::string fault()
    {
        while ((pos = text.find('<', pos)) != std::string_view::npos)
        {
            const std::size_t start = pos;
            if (standard && at("<?"))
                skipPast("?>", 2);
            else if (atNoCase("<?xml"))
                readDeclaration();
            else if (at("<!--"))
                skipPast("-->", 4);
            else if (at("<![CDATA["))
                skipPast("]]>", 9);
            else if (at("</"))
            {
                depth = depth > 0 ? depth - 1 : 0;
                skipPast(">", 2);
            }
            else if (standard && at("<!"))
                return "the XML text declares a document type" + atByte(start);
            else if (startsName(start + 1) || (standard && start + 1 < text.size() && text[start + 1] == ':'))
            {
                if (++depth > maxDepth)
                    return "the XML text nests elements deeper than " + std::to_string(maxDepth) + " levels" +
                           atByte(start);
                if (!readOpenTag())
                    --depth;
            }
            else
                skipPast(">", 1);
        }
        return {};
    }

private:
    bool at(std::string_view s) const { return text.substr(pos, s.size()) == s; }

    bool atNoCase(std::string_view s) const
    {
        if (text.size() - pos < s.size())
            return false;
        for (std::size_t k = 0; k < s.size(); ++k)
            if (std::tolower(byteAt(text, pos + k)) != s[k])
                return false;
        return true;
    }

    bool ended() const { return pos >= text.size(); }

    // The library's letters: ASCII ones and every byte from 127 up.
    bool startsName(std::size_t i) const
    {
        if (i >= text.size())
            return false;
        const unsigned char c = byteAt(text, i);
        return c >= 127 || std::isalpha(c) || c == '_';
    }

    bool continuesName(std::size_t i) const
    {
        const unsigned char c = byteAt(text, i);
        return startsName(i) || std::isdigit(c) || c == '-' || c == '.' || c == ':';
    }

    bool isWhite(std::size_t i) const
    {
        const unsigned char c = byteAt(text, i);
        return std::isspace(c) || c == '\n' || c == '\r';
    }

    void skipWhiteSpace()
    {
        while (!ended() && isWhite(pos))
            ++pos;
    }

    void skipPast(std::string_view end, std::size_t from)
    {
        const std::size_t found = text.find(end, pos + from);
        pos = found == std::string_view::npos ? text.size() : found + end.size();
    }

    // pos at a quote: past the matching one.
    void skipQuoted() { skipPast(text.substr(pos, 1), 1); }

    // The library gives up at this point of the text: nothing after it is parsed.
    void stop() { pos = text.size(); }

    // pos at "<name"; true when the tag ends in '>' (children follow), false for "/>".
    bool readOpenTag()
    {
        ++pos;
        while (!ended())
        {
            const char c = text[pos];
            if (c == '"' || c == '\'')
                skipQuoted();
            else if (at("/>"))
            {
                pos += 2;
                return false;
            }
            else if (c == '>')
            {
                ++pos;
                return true;
            }
            else
                ++pos;
        }
        return false;
    }

    // pos at "<?xml": the declaration's words up to a '>' outside its quoted values.
    void readDeclaration()
    {
        pos += 5;
        while (!ended())
        {
            if (text[pos] == '>')
            {
                ++pos;
                return;
            }
            skipWhiteSpace();
            if (ended())
                return;
            if (atNoCase("version") || atNoCase("encoding") || atNoCase("standalone"))
                readDeclarationValue();
            else
                while (!ended() && text[pos] != '>' && !isWhite(pos))
                    ++pos;
        }
    }

    // pos at one of the declaration's names: name = value, the value quoted or not.
    void readDeclarationValue()
    {
        while (!ended() && continuesName(pos))
            ++pos;
        skipWhiteSpace();
        if (ended() || text[pos] != '=')
            return stop();
        ++pos;
        skipWhiteSpace();
        if (ended())
            return;
        if (text[pos] == '"' || text[pos] == '\'')
            return skipQuoted();
        for (; !ended() && !isWhite(pos) && text[pos] != '/' && text[pos] != '>'; ++pos)
            if (text[pos] == '"' || text[pos] == '\'')
                return stop();
    }

    std::string_view text;
    int maxDepth;
    bool standard;
    std::size_t pos = 0;
    int depth = 0;
};

} // namespace

std::string xmlSizeFault(std::uint64_t bytes, std::size_t maxBytes)
{
    if (bytes <= maxBytes)
        return {};
    return "the XML text has " + std::to_string(bytes) + " bytes, more than the " + std::to_string(maxBytes) +
           " it may have";
}

std::string xmlTextFault(std::string_view text, const XmlTextLimits& limits)
{
    if (std::string fault = xmlSizeFault(text.size(), limits.maxBytes); !fault.empty())
        return fault;
    if (std::string fault = encodingFault(text); !fault.empty())
        return fault;
    return NestingScan(text, limits).fault();
}

} // namespace zu
