#pragma once

// C and C++ source read as the compiler's tokens, for checks that look for a use of a name
// however the code spells it: across lines, through spliced lines, inside a #define.

#include <cstddef>
#include <string>
#include <vector>

namespace checks
{

struct Token
{
    enum class Kind
    {
        Word,   // a name, keyword or number
        Text,   // a string or character literal, its content dropped
        Punct,  // "::", "->", "&&", "##" or one other character
        Define, // the start and the end of a #define's body
    };
    Kind kind;
    std::string text;
    // 1 for the first line of the file.
    size_t line;
};

// The tokens of source. Comments are gone. Of the preprocessor lines only a #define's body stays,
// between two Define tokens; an #include's header name and every other directive are gone.
std::vector<Token> codeTokens(const std::string& source);

// The token is this punctuator; null is none.
bool isPunct(const Token* token, const char* text);

bool isWord(const Token* token);

bool isWord(const Token* token, const char* text);

// Words that may stand before a call; any other word before a name makes it a declaration.
bool isExpressionWord(const Token* token);

} // namespace checks
