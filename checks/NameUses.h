#pragma once

// A name as a line of code uses it, and whether that use makes a way of the open check's tables: a
// call, a function taken as a value, a type made, a member called, however the code spells it.

#include "checks/CodeTokens.h"
#include "checks/OpenWays.h"

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace checks
{

// Where the name stands.
struct Context
{
    bool inDefine;
    // In the host's folders.
    bool inHost;
    // The file declares a variable, parameter or function of this name, which a bare use means.
    bool declaredHere;
    // In a test/ or testing/ folder.
    bool inTests;
};

struct Use
{
    const std::vector<Token>& tokens;
    size_t name;
    // The first token of its qualifiers ("std::filesystem::", "::"), or the name.
    size_t first;
    // "" stands for a leading "::".
    std::vector<std::string> qualifiers;
    // After "." or "->".
    bool member;
    Context context;
    // "(" follows the name.
    bool called;
    // Of the call: the first and the past-the-end token of each argument.
    std::vector<std::pair<size_t, size_t>> arguments;

    const Token* at(size_t index) const { return index < tokens.size() ? &tokens[index] : nullptr; }
    const Token* before() const { return first == 0 ? nullptr : &tokens[first - 1]; }
    const Token* after() const { return at(name + 1); }
};

Use useAt(const std::vector<Token>& tokens, size_t name, const Context& context);

// The names the file declares: "bool copy)", "const Link& link :", "int open = ...", "QString
// open(const QString&)".
std::set<std::string> declaredNames(const std::vector<Token>& tokens);

bool makes(Match match, const Use& use);

} // namespace checks
