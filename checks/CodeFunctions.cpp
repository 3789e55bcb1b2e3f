/*
 * Gives each token the name of the function definition it lies in, in one pass made by the
 * constructor; of() then only looks the answer up. The pass keeps a stack of the braces open
 * outside functions, holding the class name where a class opened one. At a word followed by "(" it
 * looks ahead for a body, and if there is one, everything up to the closing brace takes the
 * qualified name and the pass resumes behind it. Lookahead may run off the end, which at() answers
 * with null and closing() with the token count.
 */
#include "checks/CodeFunctions.h"

#include <limits>
#include <set>

namespace checks
{

namespace
{

// No token: no body, no brace.
constexpr size_t none = std::numeric_limits<size_t>::max();

// Scopes {"", "A"} and the name "f" give "A::f": a namespace's brace is pushed as "" and adds
// nothing.
std::string qualified(const std::vector<std::string>& scopes, const std::string& name)
{
    std::string prefix;
    for (const std::string& scope : scopes)
        if (!scope.empty())
            prefix += scope + "::";
    return prefix + name;
}

} // namespace

Functions::Functions(const std::vector<Token>& tokens) : tokens_(tokens), of_(tokens.size())
{
    std::vector<std::string> scopes; // class names, "" for any other brace
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        if (tokens[i].kind == Token::Kind::Define)
        {
            // A macro's body outside functions is stepped over whole, since its braces need not
            // balance and would upset the scopes.
            i = past(i, Token::Kind::Define);
            continue;
        }
        if (isWord(&tokens[i], "class") || isWord(&tokens[i], "struct") || isWord(&tokens[i], "union"))
        {
            const auto [name, open] = classAt(i);
            if (open != none)
            {
                for (; i < open; ++i)
                    of_[i] = "";
                // The loop's own ++i then steps over the class's brace, so it is not pushed a
                // second time as "".
                scopes.push_back(name);
                continue;
            }
        }
        if (isWord(&tokens[i]) && isPunct(at(i + 1), "("))
        {
            const size_t body = functionBody(i);
            if (body != none)
            {
                const std::string name = qualified(scopes, nameEndingAt(i));
                const size_t end = closing(body);
                // Starts at the last word of the name, so the return type stays outside. Lambdas
                // and local classes in the body take this name too. An unclosed body has end equal
                // to the token count, hence the second bound.
                for (size_t k = i; k <= end && k < tokens.size(); ++k)
                    of_[k] = name;
                i = end;
                continue;
            }
        }
        if (isPunct(&tokens[i], "{"))
            scopes.push_back("");
        else if (isPunct(&tokens[i], "}") && !scopes.empty())
            scopes.pop_back();
    }
}

size_t Functions::past(size_t i, Token::Kind kind) const
{
    for (++i; i < tokens_.size() && tokens_[i].kind != kind; ++i)
    {
    }
    return i;
}

// The bracket that closes the one at open.
size_t Functions::closing(size_t open) const
{
    // One depth serves all three kinds of bracket: "(a[1])" counts 1, 2, 1, 0 and ends at the
    // last. A bracket that never closes gives the token count.
    int depth = 0;
    for (size_t i = open; i < tokens_.size(); ++i)
    {
        if (tokens_[i].kind != Token::Kind::Punct)
            continue;
        const std::string& t = tokens_[i].text;
        if (t == "(" || t == "[" || t == "{")
            ++depth;
        else if ((t == ")" || t == "]" || t == "}") && --depth == 0)
            return i;
    }
    return tokens_.size();
}

// "class Name ... {": the name and its brace; none when it declares or names a type only.
std::pair<std::string, size_t> Functions::classAt(size_t keyword) const
{
    std::string name;
    for (size_t i = keyword + 1; i < tokens_.size(); ++i)
    {
        if (isPunct(&tokens_[i], "{"))
            return {name, i};
        // In "struct S f() {" the "(" ends the search, so a return type opens no scope.
        if (isPunct(&tokens_[i], ";") || isPunct(&tokens_[i], "(") || isPunct(&tokens_[i], ")") ||
            isPunct(&tokens_[i], "=") || isPunct(&tokens_[i], ","))
            return {name, none};
        // The first word wins, so "class A : public B {" gives "A" and not its base.
        if (name.empty() && isWord(&tokens_[i]) && tokens_[i].text != "final" && tokens_[i].text != "alignas")
            name = tokens_[i].text;
    }
    return {name, none};
}

// The name whose last word is at i: "A::B::f", "A::~A", "::f".
std::string Functions::nameEndingAt(size_t i) const
{
    std::string name = tokens_[i].text;
    size_t first = i;
    if (first > 0 && isPunct(at(first - 1), "~"))
    {
        name = "~" + name;
        --first;
    }
    // With i on the f of "A::B::f", the first round gives "B::f" and the second "A::B::f". The
    // bound of 2 keeps the unsigned index from wrapping below zero.
    while (first >= 2 && isPunct(at(first - 1), "::") && isWord(at(first - 2)))
    {
        name = tokens_[first - 2].text + "::" + name;
        first -= 2;
    }
    return name;
}

// The opening brace of the body when the name at i with its parameters starts a function's
// definition: qualifiers, a trailing return type and a constructor's initializers may stand
// between; none otherwise.
size_t Functions::functionBody(size_t i) const
{
    if (isExpressionWord(&tokens_[i]))
        return none;
    // Relies on a "(" at i + 1, which the constructor has checked.
    size_t k = closing(i + 1) + 1;
    static const std::set<std::string> qualifiers = {"const", "volatile", "noexcept", "override",
                                                     "final", "mutable",  "throw"};
    while (k < tokens_.size())
    {
        if (isWord(&tokens_[k]) && qualifiers.count(tokens_[k].text))
        {
            ++k;
            // Takes the condition of "noexcept(...)" or the list of "throw(...)" along with its
            // word.
            if (isPunct(at(k), "("))
                k = closing(k) + 1;
        }
        else if (isPunct(&tokens_[k], "&") || isPunct(&tokens_[k], "&&"))
            ++k;
        else if (isPunct(&tokens_[k], "->"))
        {
            for (++k; k < tokens_.size() && !isPunct(&tokens_[k], "{") && !isPunct(&tokens_[k], ";") &&
                      !isPunct(&tokens_[k], "=");
                 ++k)
            {
            }
        }
        else
            break;
    }
    if (isPunct(at(k), ":") && !isPunct(at(k + 1), ":"))
    {
        // Initializers: "name(...)" or "name{...}", a comma between.
        for (++k; k < tokens_.size();)
        {
            while (k < tokens_.size() && (isWord(&tokens_[k]) || isPunct(&tokens_[k], "::")))
                ++k;
            if (isPunct(at(k), "<"))
            {
                // Template arguments of a base, as in "Base<List<int>>(x)". The lexer gives ">>"
                // as two tokens, so each ">" closes one level.
                for (int depth = 0; k < tokens_.size(); ++k)
                {
                    depth += isPunct(&tokens_[k], "<") ? 1 : isPunct(&tokens_[k], ">") ? -1 : 0;
                    if (depth == 0)
                        break;
                }
                ++k;
            }
            if (!isPunct(at(k), "(") && !isPunct(at(k), "{"))
                return none;
            // In ": a(1), b{2} {" the comma after "a(1)" leads to another round; after "b{2}"
            // there is none, so k rests on the body's brace. Braces that follow a member's name
            // are thus not taken for the body.
            k = closing(k) + 1;
            if (!isPunct(at(k), ","))
                break;
            ++k;
        }
    }
    // A prototype, a plain call or "= default" has something other than "{" here and gives none.
    return isPunct(at(k), "{") ? k : none;
}

} // namespace checks
