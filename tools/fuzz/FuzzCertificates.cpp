// What the server and the login library hand OpenSSL: the server's certificate and private key,
// made into its listener's TLS context, and the login library's bundle of authorities. The input
// holds the three files in that order.
#include "platform/server/ServerContext.h"
#include "platform/servlo/Transport.h"
#include "tools/fuzz/FuzzInput.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = corvane::fuzz::scratchFolder() + "/certificates";
    corvane::fuzz::writeParts(data, size, folder, {"server.pem", "server.key", "bundle.pem"});
    try
    {
        corvane::server::makeServerContext(folder + "/server.pem", folder + "/server.key");
    }
    catch (const std::runtime_error&)
    {
    }
    std::string authorities;
    std::string reason;
    servlo::detail::readAuthorities(folder + "/bundle.pem", authorities, reason);
    return 0;
}
