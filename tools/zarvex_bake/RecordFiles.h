#pragma once

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// Raw record files of the data set: no header, the records' bytes as they lie in memory.
namespace zarvex
{

// Throws std::runtime_error naming a file it cannot write.
template <typename T> void writeRecords(const std::string& path, const T* data, size_t count)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(count * sizeof(T)));
    if (!out.flush())
        throw std::runtime_error("Cannot write " + path);
}

template <typename T> void writeRecords(const std::string& path, const std::vector<T>& records)
{
    writeRecords(path, records.data(), records.size());
}

} // namespace zarvex
