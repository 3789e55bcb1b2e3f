#pragma once

#include <algorithm>
#include <deque>
#include <string>

namespace zu::detail
{

// The steps of a slash-separated name, empty and "." steps left out.
inline std::deque<std::string> stepsOf(const std::string& path)
{
    std::deque<std::string> steps;
    std::size_t start = 0;
    while (start <= path.size())
    {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string step = path.substr(start, slash - start);
        if (!step.empty() && step != ".")
            steps.push_back(step);
        start = slash + 1;
    }
    return steps;
}

// The steps as an absolute name: "/a/b".
inline std::string joined(const std::deque<std::string>& steps)
{
    std::string path;
    for (const std::string& step : steps)
        path += "/" + step;
    return path;
}

} // namespace zu::detail
