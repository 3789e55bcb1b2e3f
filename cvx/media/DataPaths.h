#pragma once

#include <string>

namespace cvx
{

// The running test's read and write folders, one record per module. The OpenCL test base
// fills it from the descriptor during initialisation; afterwards it is only read.
struct DataPaths
{
    static DataPaths& instance();

    std::string readPath;
    std::string writePath;
};

} // namespace cvx
