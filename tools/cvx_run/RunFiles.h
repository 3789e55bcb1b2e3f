#pragma once

#include <string>
#include <vector>

// The files cvx_run reads and writes as its user names them, through the program's one file layer.
namespace cvxrun
{

// The bytes of the descriptor file at path; throws with the error for the user when it cannot be
// read (missing, too large, a FIFO or a folder).
std::string readDescriptor(const std::string& path);

// The result text as the file at path, whole or not at all: a run ended while it writes leaves the
// file that stood there, and its write beside it, which the next write of that name removes (the
// full names of those removed added to removed). Empty when written, else the error for the user.
std::string writeResult(const std::string& path, const std::string& text,
                        std::vector<std::string>* removed = nullptr);

} // namespace cvxrun
