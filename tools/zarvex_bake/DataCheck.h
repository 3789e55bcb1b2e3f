#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Checks a folder of the path tracer's data files: whole records, counts that agree, indices in
// range, a sound KD-tree whose rope walk finds what brute force finds.
namespace zarvex
{

struct DataCounts
{
    int64_t staticTriangles = 0;
    int64_t dynamicTriangles = 0;
};

struct CheckOptions
{
    int rays = 10000;
    uint32_t seed = 1;
};

// Every fault found, each naming its file; empty when the folder passes.
std::vector<std::string> checkDataFolder(const std::string& folder, const DataCounts& counts,
                                         const CheckOptions& options = {});

} // namespace zarvex
