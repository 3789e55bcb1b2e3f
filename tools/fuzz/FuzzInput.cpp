#include "tools/fuzz/FuzzInput.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace corvane::fuzz
{

namespace
{

void removeScratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder(), ignored);
}

} // namespace

std::string scratchFolder()
{
    static const std::string folder = []
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-fuzz.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a scratch folder");
        return pattern;
    }();
    // Registered once the folder's text exists, so it is removed before that text is destroyed.
    static const bool removedAtExit = std::atexit(removeScratch) == 0;
    (void)removedAtExit;
    return folder;
}

} // namespace corvane::fuzz
