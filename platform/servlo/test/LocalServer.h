#pragma once

#include "platform/server/testing/ServerProcess.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace servlo::testing
{

// A scratch folder under the test's isolated home, removed afterwards.
class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path(const std::string& name = std::string()) const;

private:
    std::filesystem::path root;
};

// A corvane_server on 127.0.0.1 with its own accounts file and an empty bundle.
// certificate: file name stem under the build's certificate folder ("server",
// "test/foreign", "test/misnamed").
class LocalServer
{
public:
    explicit LocalServer(const std::string& certificate = "server",
                         const std::string& minClientVersion = "2.0.0");

    std::string clientUrl(const std::string& host = "127.0.0.1") const;
    std::string syncUrl() const;
    std::string accountsFile() const { return scratch.path("accounts.json"); }

private:
    ScratchDir scratch;
    std::unique_ptr<corvane::testing::ServerProcess> process;
};

std::string certificateFile(const std::string& name);
// An address on which nothing listens.
std::string unusedClientUrl();
// True when the file, or some file below the folder, holds the text.
bool anyFileContains(const std::string& path, const std::string& text);

} // namespace servlo::testing
