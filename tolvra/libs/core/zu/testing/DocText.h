#pragma once

#include "zu/testing/Scratch.h"

#include <filesystem>
#include <string>

namespace zutest
{

// For tests that hold a document's figure to the constant it states: the text of a file of the
// source tree (README.md, docs/...), every run of spaces and line ends made one space, so that a
// phrase is found wherever the paragraph happens to wrap.
inline std::string docText(const std::string& pathInTree)
{
    const std::string raw = readBytes(std::filesystem::path(CORVANE_SOURCE_DIR) / pathInTree);
    std::string text;
    for (const char c : raw)
    {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (!space)
            text += c;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    }
    return text;
}

} // namespace zutest
