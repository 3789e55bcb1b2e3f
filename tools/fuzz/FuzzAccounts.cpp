// The server's accounts file read as its start reads it.
#include "platform/server/AccountStore.h"
#include "tools/fuzz/FuzzInput.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = corvane::fuzz::scratchFolder() + "/accounts";
    corvane::fuzz::writeParts(data, size, folder, {"accounts.json"});
    try
    {
        // Accounts read are hashed against only when a login comes: one iteration will do.
        corvane::server::AccountStore store(folder + "/accounts.json", 1);
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
