#pragma once

// The function each token of a file lies in, by the name its definition gives it ("File::open",
// "readTextFile", "SettingsStore::value"; a member defined in its class takes the class's name);
// "" outside every function. A lambda belongs to the function it is written in.

#include "checks/CodeTokens.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace checks
{

class Functions
{
public:
    explicit Functions(const std::vector<Token>& tokens);

    const std::string& of(size_t token) const { return of_[token]; }

private:
    const Token* at(size_t i) const { return i < tokens_.size() ? &tokens_[i] : nullptr; }
    size_t past(size_t i, Token::Kind kind) const;
    size_t closing(size_t open) const;
    std::pair<std::string, size_t> classAt(size_t keyword) const;
    std::string nameEndingAt(size_t i) const;
    size_t functionBody(size_t i) const;

    const std::vector<Token>& tokens_;
    std::vector<std::string> of_;
};

} // namespace checks
