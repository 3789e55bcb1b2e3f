/*
 * Turns JsonValue trees into JSON text and back. Writing is one recursive walk by Serializator, in
 * an indented or a compact form. Reading is split in two: CharParser checks the text byte by byte
 * and reports events, and Deserializator builds the tree from them, with a stack of the containers
 * still open. The tree grows in a root of its own and is swapped into the caller's result only
 * after the whole text was accepted, so a failed parse leaves the result as it was.
 */
#include "zu/Formatter.h"
#include "zu/Json.h"
#include "zu/Require.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

namespace zu
{
namespace JsonDetail
{

namespace
{
// Numbers are read in the C locale whatever the process's locale is.
double readNumber(const char* text)
{
    // Made once, at the first call, and kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtod_l(text, nullptr, cLocale);
}

// The sign is compared separately because -0.0 == 0.0 holds; without it a negative zero could lose
// its sign in the text.
bool readsBack(const char* text, double value)
{
    const double back = readNumber(text);
    return back == value && std::signbit(back) == std::signbit(value);
}
} // namespace

// ---------------------------------------------------------------- writer

class Serializator
{
public:
    // The output must be empty at this point: lineStart begins at 0 and is an offset into it.
    // serializeJson clears it first.
    Serializator(std::string& out, bool compact) : out(out), compact(compact) {}

    void addRoot(const JsonValue& v)
    {
        addValue(v, 0);
        lineBreak();
    }

    // The level is the number of blanks before the value, one per nesting depth. Callers that have
    // already written something on the line pass 0.
    void addValue(const JsonValue& v, size_t level)
    {
        blanks(level);
        switch (v.p->vt)
        {
        case JsonValue::eNull:
            out += "null";
            break;
        case JsonValue::eBoolean:
            out += v.p->vu.b ? "true" : "false";
            break;
        case JsonValue::eNumber:
            addNumber(v.p->vu.n);
            break;
        case JsonValue::eString:
            addString(v.p->vu.s->c_str());
            break;
        case JsonValue::eArray:
            if (isBlockArray(v))
                addBlockArray(v, level);
            else
                addLineArray(v);
            break;
        case JsonValue::eObject:
            addObject(v, level);
            break;
        default:
            throwRequireFailed("false", __FILE__, __LINE__, "zu::JsonDetail::Serializator::addValue",
                               nullptr);
        }
    }

    // Looks for the shortest text that reads back as the same double, so that writing and parsing
    // again doesn't change a number.
    void addNumber(double n)
    {
        // Text that is not JSON is never written: NaN and infinities become null.
        if (!std::isfinite(n))
        {
            out += "null";
            return;
        }
        // The buffer's last byte is held back in both to_chars calls for the terminator, which
        // to_chars doesn't write but readsBack needs.
        char buf[64];
        // Whole numbers below a million are written in plain digits. Without this step 100 would
        // come out of the loop below as "1e+02".
        if (n == std::floor(n) && std::fabs(n) < 1000000.0)
        {
            auto r = std::to_chars(buf, buf + sizeof buf - 1, n, std::chars_format::fixed, 0);
            *r.ptr = '\0';
            if (readsBack(buf, n))
            {
                out += buf;
                return;
            }
        }
        // Tries more and more significant digits and stops at the first text that reads back: 0.1
        // needs one digit, 1500000 needs two and becomes "1.5e+06". Seventeen digits are enough
        // for any double, so the loop ends with a text that fits.
        for (int precision = 0; precision <= 18; ++precision)
        {
            auto r = std::to_chars(buf, buf + sizeof buf - 1, n, std::chars_format::general,
                                   precision == 0 ? 1 : precision);
            *r.ptr = '\0';
            if (readsBack(buf, n))
                break;
        }
        out += buf;
    }

    void addString(const char* s)
    {
        static const char hex[] = "0123456789abcdef";
        out += '"';
        for (; *s; ++s)
        {
            // Unsigned, so that bytes from 0x80 up aren't taken for negative control characters;
            // they are copied as they are, which keeps UTF-8 text whole.
            const unsigned char c = static_cast<unsigned char>(*s);
            if (c == '"')
                out += "\\\"";
            else if (c == '\\')
                out += "\\\\";
            else if (c < 0x20)
            {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            else
                out += static_cast<char>(c);
        }
        out += '"';
    }

private:
    // True when the array is to be written one element per line. Compact output takes this way as
    // well, since there line breaks and blanks write nothing and the elements end up separated by
    // bare commas.
    bool isBlockArray(const JsonValue& v) const
    {
        if (compact)
            return true;
        for (const JsonValue* e : *v.p->vu.a)
        {
            if (e->isArray() || e->isObject())
                return true;
        }
        return false;
    }

    // Used only for arrays without nested containers. Elements follow each other on one line,
    // which is wrapped when it has grown long.
    void addLineArray(const JsonValue& v)
    {
        out += "[ ";
        // The distance from the start of the line to the first element; wrapped lines are indented
        // by it, so the elements line up below the first one.
        const size_t column = out.size() - lineStart;
        size_t mark = out.size();
        bool first = true;
        for (const JsonValue* e : *v.p->vu.a)
        {
            if (!first)
            {
                // The length is checked before an element is added, not after it. A line is
                // therefore ended once it holds more than 80 bytes since the mark, and a single
                // long string is not split.
                if (out.size() - mark <= 80)
                    out += ", ";
                else
                {
                    out += ",";
                    lineBreak();
                    out.append(column, ' ');
                    mark = out.size();
                }
            }
            first = false;
            addValue(*e, 0);
        }
        out += " ]";
    }

    void addBlockArray(const JsonValue& v, size_t level)
    {
        out += "[";
        lineBreak();
        bool first = true;
        for (const JsonValue* e : *v.p->vu.a)
        {
            if (!first)
            {
                out += ",";
                lineBreak();
            }
            first = false;
            addValue(*e, level + 1);
        }
        lineBreak();
        blanks(level);
        out += "]";
    }

    void addObject(const JsonValue& v, size_t level)
    {
        out += "{";
        lineBreak();
        bool first = true;
        for (const auto& m : *v.p->vu.o)
        {
            if (!first)
            {
                out += ",";
                lineBreak();
            }
            first = false;
            blanks(level + 1);
            addString(m.first.c_str());
            out += ":";
            const JsonValue& member = *m.second;
            // Compact output has no indentation, so the level doesn't matter and 0 will do.
            if (compact)
                addValue(member, 0);
            else if (member.isObject() || (member.isArray() && isBlockArray(member)))
            {
                // A container that spans several lines starts on a line of its own below the key;
                // scalars and one-line arrays follow the key after a blank.
                lineBreak();
                addValue(member, level + 1);
            }
            else
            {
                out += " ";
                addValue(member, 0);
            }
        }
        lineBreak();
        blanks(level);
        out += "}";
    }

    void lineBreak()
    {
        if (compact)
            return;
        out += "\n";
        // Needed by addLineArray to work out its column; any new code that writes a line break
        // should go through here.
        lineStart = out.size();
    }

    void blanks(size_t n)
    {
        if (!compact)
            out.append(n, ' ');
    }

    std::string& out;
    bool compact;
    size_t lineStart = 0;
};

// ---------------------------------------------------------------- character parser

enum Event
{
    // Keys and strings come with their text, numbers with their value; the other events carry 0
    // and null.
    evArrayBegin = 1,
    evArrayEnd = 2,
    evObjectBegin = 3,
    evObjectEnd = 4,
    evInteger = 5,
    evFloat = 6,
    evNull = 7,
    evTrue = 8,
    evFalse = 9,
    evString = 10,
    evKey = 11
};

// Push-down automaton fed one byte at a time; rejects the first byte that cannot
// continue any valid text.
class CharParser
{
public:
    class Callback
    {
    public:
        virtual ~Callback() = default;
        // The text is the parser's own token buffer, which the next string or number overwrites,
        // so a receiver must copy what it wants to keep.
        virtual void event(int type, double number, const std::string* text) = 0;
    };

    explicit CharParser(Callback& callback) : callback(callback)
    {
        // The reserved sizes only spare early growth; they limit neither the length of a token nor
        // the depth.
        token.reserve(3500);
        modes.reserve(128);
    }

    // False when the byte is rejected.
    bool feed(unsigned char c)
    {
        // States inside a token or a comment are handled here or by their own method. The states
        // between tokens reach structuralByte through the default case, where whitespace and
        // comments are allowed.
        switch (state)
        {
        case sString:
            return stringByte(c);
        case sEscape:
            return escapeByte(c);
        case sHex:
            return hexByte(c);
        case sLowBackslash:
            if (c != '\\')
                return false;
            state = sLowU;
            return true;
        case sLowU:
            if (c != 'u')
                return false;
            state = sHex;
            hexCount = 0;
            hexValue = 0;
            return true;
        case sLiteral:
            return literalByte(c);
        case sCommentStart:
            if (c != '*')
                return false;
            state = sComment;
            return true;
        case sComment:
            if (c == '*')
                state = sCommentStar;
            return true;
        case sCommentStar:
            if (c == '/')
                state = afterComment;
            else if (c != '*')
                state = sComment;
            return true;
        case sNumMinus:
        case sNumZero:
        case sNumInt:
        case sNumDot:
        case sNumFrac:
        case sNumE:
        case sNumESign:
        case sNumExp:
            return numberByte(c);
        default:
            return structuralByte(c);
        }
    }

    // Nothing but whitespace and comments, or a complete top-level value, was read.
    bool complete() const { return state == sBegin || state == sDone; }

private:
    enum State
    {
        sBegin,        // before the top-level value
        sDone,         // after the top-level value
        sValue,        // a value must follow (after ',' in an array, after ':')
        sValueOrClose, // after '['
        sKey,          // a key must follow (after ',' in an object)
        sKeyOrClose,   // after '{'
        sColon,
        sAfterValue,
        sString,
        sEscape,
        sHex,
        sLowBackslash,
        sLowU,
        sLiteral,
        sNumMinus,
        sNumZero,
        sNumInt,
        sNumDot,
        sNumFrac,
        sNumE,
        sNumESign,
        sNumExp,
        sCommentStart,
        sComment,
        sCommentStar
    };
    enum Mode
    {
        mArray,
        mObject
    };

    static bool isWhitespace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

    bool structuralByte(unsigned char c)
    {
        if (isWhitespace(c))
            return true;
        if (c == '/')
        {
            afterComment = state;
            state = sCommentStart;
            return true;
        }
        switch (state)
        {
        case sBegin:
            // The top-level value must be an array or an object: a bare 5 or "text" is rejected.
            // That is also why a number in valid text has a byte after it, which endNumber relies
            // on.
            if (c == '[' || c == '{')
                return openContainer(c);
            return false;
        case sDone:
            return false;
        case sValueOrClose:
            // A close is allowed here but not in sValue, which is the state after a comma; so "[]"
            // is accepted and "[1,]" is not.
            if (c == ']')
                return closeContainer(mArray);
            return startValue(c);
        case sValue:
            return startValue(c);
        case sKeyOrClose:
            // In the same way "{}" is accepted, while a comma before the closing brace is rejected
            // because sKey demands a key.
            if (c == '}')
                return closeContainer(mObject);
            [[fallthrough]];
        case sKey:
            if (c != '"')
                return false;
            beginString(true);
            return true;
        case sColon:
            if (c != ':')
                return false;
            state = sValue;
            return true;
        case sAfterValue:
            if (c == ',')
            {
                // The innermost open container decides what follows a comma. The list isn't empty
                // here, since valueEnded chooses this state only inside a container.
                state = modes.back() == mArray ? sValue : sKey;
                return true;
            }
            if (c == ']')
                return closeContainer(mArray);
            if (c == '}')
                return closeContainer(mObject);
            return false;
        default:
            return false;
        }
    }

    bool startValue(unsigned char c)
    {
        if (c == '[' || c == '{')
            return openContainer(c);
        if (c == '"')
        {
            beginString(false);
            return true;
        }
        if (c == '-' || isDigit(c))
        {
            token.assign(1, static_cast<char>(c));
            isFloat = false;
            // A leading zero has its own state, which takes no further digits: in "01" the number
            // ends after the 0, and the 1 is then rejected as a byte that can't follow a value.
            state = c == '-' ? sNumMinus : c == '0' ? sNumZero : sNumInt;
            return true;
        }
        if (c == 't' || c == 'f' || c == 'n')
        {
            literal = c == 't' ? "true" : c == 'f' ? "false" : "null";
            // The first letter has been matched by the choice of the word, so the comparison goes
            // on with the second.
            literalPos = 1;
            state = sLiteral;
            return true;
        }
        return false;
    }

    bool openContainer(unsigned char c)
    {
        const bool array = c == '[';
        modes.push_back(array ? mArray : mObject);
        state = array ? sValueOrClose : sKeyOrClose;
        callback.event(array ? evArrayBegin : evObjectBegin, 0, nullptr);
        return true;
    }

    bool closeContainer(Mode mode)
    {
        // The kinds must match: in "[1}" the innermost container is an array, so the brace is
        // rejected.
        if (modes.empty() || modes.back() != mode)
            return false;
        modes.pop_back();
        callback.event(mode == mArray ? evArrayEnd : evObjectEnd, 0, nullptr);
        // Comes after the pop, so it sees the outer container: a closed inner one leads to
        // sAfterValue, the outermost one to sDone.
        valueEnded();
        return true;
    }

    void valueEnded() { state = modes.empty() ? sDone : sAfterValue; }

    void beginString(bool key)
    {
        token.clear();
        stringIsKey = key;
        highSurrogate = 0;
        state = sString;
    }

    bool stringByte(unsigned char c)
    {
        // Control characters, raw line breaks among them, may stand in a string only as escapes.
        if (c < 0x20)
            return false;
        if (c == '\\')
        {
            state = sEscape;
            return true;
        }
        if (c == '"')
        {
            if (stringIsKey)
            {
                // The state is set after the event in both branches; the next quote clears the
                // token, so the callback sees it complete.
                callback.event(evKey, 0, &token);
                state = sColon;
            }
            else
            {
                callback.event(evString, 0, &token);
                valueEnded();
            }
            return true;
        }
        token += static_cast<char>(c);
        return true;
    }

    bool escapeByte(unsigned char c)
    {
        char resolved = 0;
        switch (c)
        {
        case '"':
            resolved = '"';
            break;
        case '\\':
            resolved = '\\';
            break;
        case '/':
            resolved = '/';
            break;
        case 'b':
            resolved = '\b';
            break;
        case 'f':
            resolved = '\f';
            break;
        case 'n':
            resolved = '\n';
            break;
        case 'r':
            resolved = '\r';
            break;
        case 't':
            resolved = '\t';
            break;
        case 'u':
            state = sHex;
            hexCount = 0;
            hexValue = 0;
            return true;
        default:
            return false;
        }
        token += resolved;
        state = sString;
        return true;
    }

    bool hexByte(unsigned char c)
    {
        int digit;
        if (isDigit(c))
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Four digits are gathered, each shifting the earlier ones up by four bits: "00e9" gives
        // 0xE9.
        hexValue = hexValue * 16 + static_cast<unsigned>(digit);
        if (++hexCount < 4)
            return true;
        const bool isHigh = hexValue >= 0xD800 && hexValue <= 0xDBFF;
        const bool isLow = hexValue >= 0xDC00 && hexValue <= 0xDFFF;
        if (highSurrogate)
        {
            if (!isLow)
                return false;
            appendUtf8(0x10000 + ((highSurrogate - 0xD800) << 10) + (hexValue - 0xDC00));
            highSurrogate = 0;
        }
        else if (isHigh)
        {
            // Nothing is appended yet: half a pair is no character. It is kept until the second
            // escape arrives, and a second half without a first one is rejected below.
            highSurrogate = hexValue;
            state = sLowBackslash;
            return true;
        }
        else if (isLow)
            return false;
        else
            appendUtf8(hexValue);
        state = sString;
        return true;
    }

    // Writes one to four bytes, depending on the size of the code point: the first byte tells the
    // length, the others carry six bits each. 0xE9 becomes C3 A9, and 0x1F600 becomes F0 9F 98 80.
    void appendUtf8(unsigned cp)
    {
        if (cp < 0x80)
            token += static_cast<char>(cp);
        else if (cp < 0x800)
        {
            token += static_cast<char>(0xC0 | (cp >> 6));
            token += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else if (cp < 0x10000)
        {
            token += static_cast<char>(0xE0 | (cp >> 12));
            token += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            token += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else
        {
            token += static_cast<char>(0xF0 | (cp >> 18));
            token += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            token += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            token += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool literalByte(unsigned char c)
    {
        if (c != static_cast<unsigned char>(literal[literalPos]))
            return false;
        // The word is complete at its terminating zero. What follows is judged as the next byte,
        // so "truex" fails at the x.
        if (literal[++literalPos] != '\0')
            return true;
        callback.event(literal[0] == 't' ? evTrue : literal[0] == 'f' ? evFalse : evNull, 0, nullptr);
        valueEnded();
        return true;
    }

    // Follows the JSON number grammar. "-1.5e3" passes through sNumMinus, sNumInt, sNumDot,
    // sNumFrac, sNumE and sNumExp. A number may end only in sNumZero, sNumInt, sNumFrac or
    // sNumExp, so "1." and "1e+" are rejected.
    bool numberByte(unsigned char c)
    {
        State next = state;
        switch (state)
        {
        case sNumMinus:
            if (c == '0')
                next = sNumZero;
            else if (isDigit(c))
                next = sNumInt;
            else
                return false;
            break;
        case sNumZero:
            if (c == '.')
                next = sNumDot;
            else if (c == 'e' || c == 'E')
                next = sNumE;
            else
                return endNumber(c);
            break;
        case sNumInt:
            if (isDigit(c))
                next = sNumInt;
            else if (c == '.')
                next = sNumDot;
            else if (c == 'e' || c == 'E')
                next = sNumE;
            else
                return endNumber(c);
            break;
        case sNumDot:
            if (!isDigit(c))
                return false;
            next = sNumFrac;
            break;
        case sNumFrac:
            if (isDigit(c))
                next = sNumFrac;
            else if (c == 'e' || c == 'E')
                next = sNumE;
            else
                return endNumber(c);
            break;
        case sNumE:
            if (c == '+' || c == '-')
                next = sNumESign;
            else if (isDigit(c))
                next = sNumExp;
            else
                return false;
            break;
        case sNumESign:
            if (!isDigit(c))
                return false;
            next = sNumExp;
            break;
        case sNumExp:
            if (isDigit(c))
                next = sNumExp;
            else
                return endNumber(c);
            break;
        default:
            return false;
        }
        if (next == sNumDot || next == sNumE)
            isFloat = true;
        // Reached only by bytes that belong to the number; the byte that ends it has left through
        // endNumber and doesn't get into the token.
        token += static_cast<char>(c);
        state = next;
        return true;
    }

    // The byte after a number belongs to what follows it.
    bool endNumber(unsigned char c)
    {
        // In "[12]" the bracket ends the number: 12 is reported, the state becomes sAfterValue,
        // and the bracket is fed again to close the array. The second feed can't come back here,
        // as that state takes no number bytes.
        callback.event(isFloat ? evFloat : evInteger, readNumber(token.c_str()), nullptr);
        valueEnded();
        return feed(c);
    }

    Callback& callback;
    State state = sBegin;
    // Set when a slash is met between tokens, and read when the comment ends.
    State afterComment = sBegin;
    std::vector<Mode> modes;
    std::string token;
    bool stringIsKey = false;
    bool isFloat = false;
    unsigned hexValue = 0;
    int hexCount = 0;
    unsigned highSurrogate = 0;
    const char* literal = "";
    int literalPos = 0;
};

// ---------------------------------------------------------------- tree builder

class Deserializator : public CharParser::Callback
{
public:
    void run(JsonValue& result, const char* text, JsonParseError* error)
    {
        if (error)
        {
            error->failed = false;
            error->message.clear();
        }
        // Without an error object failures reach the caller as exceptions; with one, they are
        // turned into its message, including those that parse doesn't catch itself.
        if (!error)
        {
            parse(result, text, nullptr);
            return;
        }
        try
        {
            parse(result, text, error);
        }
        catch (const std::exception& e)
        {
            fail(error, Formatter("JsonDeserializator exception: %s").format(e.what()));
        }
        catch (...)
        {
            fail(error, "JsonDeserializator unknown exception: %s");
        }
    }

    void event(int type, double number, const std::string* text) override
    {
        switch (type)
        {
        case evArrayEnd:
        case evObjectEnd:
            // The container was put in place when it began, so its end only makes the one around
            // it current again.
            stack.pop_back();
            return;
        case evKey:
            // Copied, because the parser reuses the buffer for the member's value.
            key = *text;
            keyPending = true;
            return;
        default:
            break;
        }
        JsonValue value;
        switch (type)
        {
        case evArrayBegin:
            value.makeArray();
            break;
        case evObjectBegin:
            value.makeObject();
            break;
        case evTrue:
            value = true;
            break;
        case evFalse:
            value = false;
            break;
        case evNull:
            break;
        case evString:
            value = text->c_str();
            break; // an escaped zero byte ends the text
        case evInteger:
        case evFloat:
            // Whole and fractional numbers are both stored as double, so integers beyond 2^53 may
            // be rounded.
            value = number;
            break;
        default:
            throwRequireFailed("false", __FILE__, __LINE__,
                               "zu::JsonDetail::Deserializator::jsonParserCallback", nullptr);
        }
        place(value, type == evArrayBegin || type == evObjectBegin);
    }

private:
    // Puts a value where the stack's top says: as the root, at the end of an array, or as the
    // member whose key came last. The pointer taken is to the value inside the tree, not to the
    // caller's local one, as later children must be added there.
    void place(JsonValue& value, bool container)
    {
        JsonValue* placed;
        if (stack.empty())
        {
            root.swap(value);
            placed = &root;
        }
        else if (stack.back()->isArray())
        {
            stack.back()->push_back(value);
            placed = &stack.back()->back();
        }
        else if (stack.back()->isObject() && keyPending)
        {
            JsonValue& member = (*stack.back())[key.c_str()];
            // Whatever the member held before is swapped out and goes away with the local value.
            member.swap(value);
            keyPending = false;
            placed = &member;
        }
        else
        {
            throwRequireFailed("false", __FILE__, __LINE__,
                               "zu::JsonDetail::Deserializator::jsonParserCallback", nullptr);
        }
        if (container)
        {
            // Counts the containers already open, so exactly maxJsonNesting levels are accepted
            // and the next one throws. The throw passes through the parser's feed back to parse.
            if (stack.size() >= static_cast<size_t>(maxJsonNesting))
                throw NestingTooDeep();
            // Only the innermost container grows while it is open, so the pointers to the outer
            // ones below it on the stack stay valid.
            stack.push_back(placed);
        }
    }

    // Not derived from std::exception, so that it stays apart from other failures; parse catches
    // it around the single feed, where the line and byte are known.
    struct NestingTooDeep
    {
    };

    void parse(JsonValue& result, const char* text, JsonParseError* error)
    {
        root.p->clear();
        stack.clear();
        keyPending = false;
        CharParser parser(*this);
        int line = 1;
        int byte = 1;
        // A null text is read as an empty one. An empty text, or one of only whitespace and
        // comments, is no error: the result becomes the cleared root.
        const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
        try
        {
            // The text ends at its first zero byte.
            for (size_t i = 0; s[i]; ++i)
            {
                bool fed = false;
                try
                {
                    fed = parser.feed(s[i]);
                }
                catch (const NestingTooDeep&)
                {
                    fail(error,
                         Formatter("JSON parser error at line %s byte %s: nesting deeper than %s levels")
                             .format(line, byte, maxJsonNesting));
                    return;
                }
                if (!fed)
                {
                    fail(error, Formatter("JSON parser error at line %s byte %s").format(line, byte));
                    return;
                }
                ++byte;
                if (s[i + 1] == '\n' || (s[i + 1] == '\r' && s[i + 2] == '\n'))
                {
                    ++line;
                    byte = 1;
                    if (s[i + 1] == '\r')
                        ++i; // the carriage return of a pair is not fed
                }
            }
        }
        catch (const std::exception& e)
        {
            // With no error object the exception goes on to the caller, and that includes the one
            // thrown by fail inside this block.
            if (!error)
                throw;
            fail(error, Formatter("Exception caught during JSON parsing: %s").format(e.what()));
            return;
        }
        catch (...)
        {
            if (!error)
                throw;
            fail(error, "Unknown exception caught during JSON parsing");
            return;
        }
        // Catches text that stops too early, such as "[1, 2" or an open comment: each byte was
        // acceptable, but the value isn't finished.
        if (!parser.complete())
        {
            fail(error, "JSON parser error at end of string");
            return;
        }
        // The only place where the caller's value changes. Its former content lands in the root
        // and is cleared with it.
        result.swap(root);
        root.p->clear();
    }

    void fail(JsonParseError* error, const std::string& message)
    {
        // Drops the half-built tree together with the stack, whose pointers lead into it.
        root.p->clear();
        stack.clear();
        if (!error)
            throw std::runtime_error(message);
        error->failed = true;
        error->message = message;
    }

    JsonValue root;
    std::vector<JsonValue*> stack;
    bool keyPending = false;
    std::string key;
};

} // namespace JsonDetail

void serializeJson(const JsonValue& value, std::string& output, bool compact)
{
    // Replaces the former content rather than adding to it. The indented form ends with a line
    // break, the compact form has none.
    output.clear();
    JsonDetail::Serializator(output, compact).addRoot(value);
}

// With a null error object a failure is thrown as an exception; otherwise the caller must check
// its failed flag. Each call has its own Deserializator, so calls share no parsing state.
void parseJson(JsonValue& result, const char* text, JsonParseError* error)
{
    JsonDetail::Deserializator().run(result, text, error);
}

} // namespace zu
