#include "tests/cl_morlund/DataFolder.h"

#include "tests/cl_morlund/ScriptError.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

[[noreturn]] void refuse(const std::string& what, const std::string& name, const char* reason)
{
    throw DataFileError(what + " path '" + name + "' refused: " + reason);
}

bool within(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

void requireInsideFolder(const std::string& folder, const std::string& name, const std::string& what)
{
    const fs::path given(name);
    if (given.has_root_path())
        refuse(what, name, "an absolute path leads outside the data folder");
    for (const fs::path& part : given)
        if (part == "..")
            refuse(what, name, "a \"..\" step leads outside the data folder");
    const std::string base = folder.empty() ? std::string("/") : folder;
    std::error_code error;
    const fs::path file = fs::canonical(fs::path(folder + "/" + name), error);
    if (error)
        return;
    const fs::path root = fs::canonical(base, error);
    if (error || !within(file, root))
        refuse(what, name, "a link leads outside the data folder");
    if (!fs::is_regular_file(file, error))
        refuse(what, name, "not a regular file");
}
