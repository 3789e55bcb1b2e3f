#include "platform/server/PortFile.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace corvane::server
{

void writePortFile(const std::string& path, const std::vector<std::pair<std::string, int>>& ports)
{
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const auto& port : ports)
            out << port.first << '=' << port.second << '\n';
        out.close();
        if (!out)
            throw std::runtime_error("cannot write port file: " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write port file: " + path);
    }
}

} // namespace corvane::server
