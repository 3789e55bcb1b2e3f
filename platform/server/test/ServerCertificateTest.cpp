#include "platform/server/testing/ServerProcess.h"
#include "zu/testing/Scratch.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

struct BadCertificate
{
    const char* kind;
    // Makes the file at path, in place of the certificate.
    std::function<void(const fs::path&)> make;
    // What the server's error says of it, after the file's name.
    const char* why;
};

void PrintTo(const BadCertificate& bad, std::ostream* out)
{
    *out << bad.kind;
}

class FileLayerServerCertificate : public ::testing::TestWithParam<BadCertificate>
{
};

// The server reads its certificate through the one read: a file that cannot be one ends the start
// with an error that names the file and says why, never a wait on a FIFO nor a read of a huge file.
TEST_P(FileLayerServerCertificate, EndsTheStartWithAnError)
{
    const fs::path root = zutest::scratchFolder();
    const fs::path certificate = root / "server.pem";
    GetParam().make(certificate);

    fs::create_directories(root / "bundle");
    const std::vector<std::string> arguments = {"--https-port=0",
                                                "--bundle=" + (root / "bundle").string(),
                                                "--work-dir=" + (root / "work").string(),
                                                "--accounts=" + (root / "accounts.json").string(),
                                                "--certificate=" + certificate.string(),
                                                "--private-key=" CORVANE_CERT_DIR "/server.key"};
    try
    {
        corvane::testing::ServerSurroundings kept;
        kept.outputKept = true;
        corvane::testing::ServerProcess server(root.string(), arguments, kept);
        FAIL() << "the server started";
    }
    catch (const std::runtime_error& e)
    {
        const std::string error = e.what();
        EXPECT_NE(error.find("ended during start-up"), std::string::npos) << error;
        EXPECT_NE(error.find(certificate.string() + ": " + GetParam().why), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileLayer, FileLayerServerCertificate,
    ::testing::Values(BadCertificate{"Fifo",
                                     [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
                                     "not a regular file"},
                      BadCertificate{"PastTheBound",
                                     [](const fs::path& path)
                                     {
                                         std::ofstream(path).close();
                                         fs::resize_file(path, 64 * 1024 * 1024);
                                     },
                                     "larger than"},
                      BadCertificate{"NoCertificate",
                                     [](const fs::path& path)
                                     { std::ofstream(path) << "not a certificate\n"; },
                                     "it holds no certificate"},
                      BadCertificate{"Missing", [](const fs::path&) {}, "it does not exist"}),
    [](const ::testing::TestParamInfo<BadCertificate>& info) { return std::string(info.param.kind); });

} // namespace
