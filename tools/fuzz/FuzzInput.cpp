#include "tools/fuzz/FuzzInput.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace corvane::fuzz
{

std::string scratchFolder()
{
    static const std::string folder = []
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-fuzz.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a scratch folder");
        return pattern;
    }();
    return folder;
}

} // namespace corvane::fuzz
