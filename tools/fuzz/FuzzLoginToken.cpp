// The login library's remembered login (its token file) read as a start reads it.
#include "platform/servlo/SessionFile.h"
#include "tools/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = corvane::fuzz::scratchFolder() + "/login";
    // A file the read refuses is set aside: the folder is emptied for each input.
    corvane::fuzz::writeParts(data, size, folder, {servlo::detail::sessionFileName});
    servlo::detail::RememberedLogin login;
    std::string note;
    servlo::detail::readSessionFile(zu::DataFolder::openFolder(folder), login, note);
    return 0;
}
