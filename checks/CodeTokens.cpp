/*
 * Turns source text into tokens in two steps. The Lexer's constructor first joins spliced lines
 * into text and notes the original line of each character, so the scan never meets a continuation
 * yet tokens still report true lines. run() then looks at the character at pos and hands over to
 * the scanner for that kind of token, which moves pos past it and calls emit(). The directive
 * state decides what happens to tokens on a preprocessor line: dropped, or kept between two Define
 * tokens. The free functions below test single tokens and accept null.
 */
#include "checks/CodeTokens.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace checks
{

namespace
{

bool isNameStart(char c)
{
    // The casts matter: the cctype functions are undefined for negative values, which a plain char
    // may hold. Bytes from 0x80 up count as letters, so a UTF-8 name stays one word.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c)
{
    return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c));
}

class Lexer
{
public:
    explicit Lexer(const std::string& source) { splice(source); }

    std::vector<Token> run()
    {
        // Blanks and comments leave this set, so a "#" after an indent or a comment still starts a
        // directive.
        bool lineStart = true;
        while (pos < text.size())
        {
            const char c = text[pos];
            if (c == '\n')
            {
                endDirective();
                lineStart = true;
                ++pos;
            }
            else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
                ++pos;
            else if (text.compare(pos, 2, "//") == 0)
                pos = std::min(text.find('\n', pos), text.size());
            else if (text.compare(pos, 2, "/*") == 0)
            {
                // Inside a directive too: a comment is one space, even across lines.
                const size_t end = text.find("*/", pos + 2);
                // Newlines inside the comment are jumped over here and do not reach the branch
                // that ends a directive. An unclosed comment takes the rest of the source.
                pos = end == std::string::npos ? text.size() : end + 2;
            }
            else
            {
                const bool directiveStart = lineStart && c == '#' && directive == Directive::None;
                lineStart = false;
                if (directiveStart)
                    startDirective();
                else if (isNameStart(c))
                    word();
                else if (isDigit(c) || (c == '.' && pos + 1 < text.size() && isDigit(text[pos + 1])))
                    number();
                else if (c == '"' || c == '\'')
                    quoted(pos);
                else
                    punct();
            }
        }
        // The last line may lack a newline; an open #define still gets its closing token.
        endDirective();
        return std::move(tokens);
    }

private:
    enum class Directive
    {
        None,
        Skipped,
        Define,
    };

    // Lines ended by a backslash joined to the next, as the compiler reads them.
    void splice(const std::string& source)
    {
        text.reserve(source.size());
        lines.reserve(source.size());
        size_t line = 1;
        for (size_t i = 0; i < source.size(); ++i)
        {
            if (source[i] == '\\')
            {
                size_t next = i + 1;
                if (next < source.size() && source[next] == '\r')
                    ++next;
                if (next < source.size() && source[next] == '\n')
                {
                    ++line;
                    i = next;
                    continue;
                }
            }
            text += source[i];
            lines.push_back(line);
            if (source[i] == '\n')
                ++line;
        }
    }

    // Takes the characters from start up to pos, so a scanner moves pos to the token's end first.
    // The line is that of the first character, even for a literal that spans several.
    void emit(Token::Kind kind, size_t start)
    {
        if (directive != Directive::Skipped)
            tokens.push_back({kind,
                              kind == Token::Kind::Text ? std::string() : text.substr(start, pos - start),
                              lines[start]});
    }

    void skipBlanks()
    {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
    }

    std::string name()
    {
        const size_t start = pos;
        while (pos < text.size() && isNameChar(text[pos]))
            ++pos;
        return text.substr(start, pos - start);
    }

    // A #define keeps its body, after its name and parameters; every other directive goes.
    void startDirective()
    {
        // Blanks may stand between the "#" and its name, so "#  define" is recognised too.
        const size_t hash = pos++;
        skipBlanks();
        if (name() != "define")
        {
            directive = Directive::Skipped;
            return;
        }
        skipBlanks();
        name();
        // Only a "(" directly after the name opens parameters: "#define F(x) g" keeps just g,
        // while "#define F (x)" keeps "(x)" as its body. Without a ")" pos goes to the end of
        // text.
        if (pos < text.size() && text[pos] == '(')
            pos = std::min(text.find(')', pos), text.size() - 1) + 1;
        tokens.push_back({Token::Kind::Define, "#define", lines[hash]});
        directive = Directive::Define;
    }

    void endDirective()
    {
        // The closing token takes the line of the last character before pos, so a spliced #define
        // ends on its last line.
        if (directive == Directive::Define)
            tokens.push_back({Token::Kind::Define, "", lines[std::min(pos, lines.size()) - 1]});
        directive = Directive::None;
    }

    void word()
    {
        static const std::set<std::string> rawPrefixes = {"R", "u8R", "uR", "UR", "LR"};
        static const std::set<std::string> textPrefixes = {"u8", "u", "U", "L"};
        const size_t start = pos;
        const std::string word = name();
        const char next = pos < text.size() ? text[pos] : '\0';
        // A prefix counts only with the quote right behind it; otherwise R or L is an ordinary
        // word. The start is passed on so that the token begins at the prefix.
        if (next == '"' && rawPrefixes.count(word))
            rawText(start);
        else if ((next == '"' || next == '\'') && textPrefixes.count(word))
            quoted(start);
        else
            emit(Token::Kind::Word, start);
    }

    void rawText(size_t start)
    {
        const size_t open = text.find('(', pos);
        if (open == std::string::npos)
        {
            pos = text.size();
            return;
        }
        // For R"x(a)b)x" the closing text is )x" and so the ")" after a does not end the literal.
        // Backslashes and quotes inside mean nothing here.
        const std::string end = ")" + text.substr(pos + 1, open - pos - 1) + "\"";
        const size_t close = text.find(end, open);
        pos = close == std::string::npos ? text.size() : close + end.size();
        emit(Token::Kind::Text, start);
    }

    // From the opening quote at pos to its closing one, or to the end of the line.
    void quoted(size_t start)
    {
        const char quote = text[pos++];
        // A backslash takes the next character with it, so an escaped quote does not close the
        // literal. That step can pass the end of text, which the next line corrects. Stopping at a
        // newline limits a stray quote to its own line.
        while (pos < text.size() && text[pos] != quote && text[pos] != '\n')
            pos += text[pos] == '\\' ? 2 : 1;
        pos = std::min(pos, text.size());
        if (pos < text.size() && text[pos] == quote)
            ++pos;
        emit(Token::Kind::Text, start);
    }

    // With its digit separators and exponent signs: 1'000, 1e-3.
    void number()
    {
        const size_t start = pos;
        while (pos < text.size())
        {
            const char c = text[pos];
            // A sign belongs to the number only right after an exponent letter: "1e-3" is one
            // token, "1-3" is three.
            const bool exponentSign = (c == '+' || c == '-') && pos > start &&
                                      std::string("eEpP").find(text[pos - 1]) != std::string::npos;
            // Taking the quote mark here keeps the separator in 1'000 from starting a character
            // literal.
            if (!isNameChar(c) && c != '.' && c != '\'' && !exponentSign)
                break;
            ++pos;
        }
        emit(Token::Kind::Word, start);
    }

    void punct()
    {
        const size_t start = pos;
        // Other operators come out one character at a time, ">>" as two ">" tokens, which lets
        // nested template arguments be counted by single brackets.
        static const char* const pairs[] = {"::", "->", "&&", "||", "##"};
        pos += 1;
        for (const char* pair : pairs)
            if (text.compare(start, 2, pair) == 0)
                pos = start + 2;
        emit(Token::Kind::Punct, start);
    }

    std::string text;
    // The line of each character of text.
    std::vector<size_t> lines;
    size_t pos = 0;
    Directive directive = Directive::None;
    std::vector<Token> tokens;
};

} // namespace

std::vector<Token> codeTokens(const std::string& source)
{
    return Lexer(source).run();
}

bool isPunct(const Token* token, const char* text)
{
    return token && token->kind == Token::Kind::Punct && token->text == text;
}

bool isWord(const Token* token)
{
    // Null gives false, so a neighbour looked up beyond either end can be passed without a check.
    return token && token->kind == Token::Kind::Word;
}

bool isWord(const Token* token, const char* text)
{
    return isWord(token) && token->text == text;
}

bool isExpressionWord(const Token* token)
{
    // Tells "return f(x)", a call, from "int f(x)", where the word before the name is a type.
    static const std::set<std::string> words = {
        "return", "throw",  "co_return", "co_yield", "co_await", "else",  "do",    "case", "new",
        "delete", "sizeof", "alignof",   "decltype", "typeid",   "not",   "and",   "or",   "xor",
        "bitand", "bitor",  "compl",     "not_eq",   "and_eq",   "or_eq", "xor_eq"};
    return isWord(token) && words.count(token->text);
}

} // namespace checks
