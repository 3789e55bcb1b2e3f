#pragma once

#include <string>

namespace zutest
{

// What a child process run by ChildProcess has of its parent: a line to it, a line from it.
struct ParentEnds
{
    int toParent = -1;
    int fromParent = -1;

    bool say(const std::string& text) const;
    std::string nextLine() const;
};

namespace detail
{

// The whole text written; false when the descriptor takes no more.
bool writeAll(int descriptor, const std::string& text);

// One line, without its end; what came when every writer closed its end first.
std::string readLine(int descriptor);

// Everything until every writer closed its end.
std::string readAll(int descriptor);

// What can be read now without waiting: what a child wrote before it ended, whoever else may hold
// a copy of the pipe's write end.
std::string readWaiting(int descriptor);

} // namespace detail

} // namespace zutest
