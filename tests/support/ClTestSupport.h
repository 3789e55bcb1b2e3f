#pragma once

#include "cvx/cl/Context.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "engine/files/RunContext.h"
#include "zu/testing/Eventually.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// A folder of its own below the system's temporary folder, removed with the object.
class TempFolder
{
public:
    TempFolder()
    {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() / ("cvx_cl_test_" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder as the loader takes it: ending in a separator.
    std::string readPath() const { return path_.string() + "/"; }

    void write(const std::string& name, const std::string& content) const
    {
        const std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

    // A run that reads below the folder, made at the first call.
    QXE::RunContext& run()
    {
        if (!run_)
            run_ = std::make_unique<QXE::RunContext>(readPath(), "", nullptr);
        return *run_;
    }

private:
    std::filesystem::path path_;
    std::unique_ptr<QXE::RunContext> run_;
};

using zutest::eventually;

// Sets or unsets environment variables for the object's life.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment()
    {
        for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved)
            saved->second ? setenv(saved->first.c_str(), saved->second->c_str(), 1)
                          : unsetenv(saved->first.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // value null: unset.
    void set(const std::string& name, const char* value)
    {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A lock file held as another process holds it, until released: flock locks belong to an open
// file description, so a descriptor of its own in this process keeps out every other.
class HeldLockFile
{
public:
    // operation: LOCK_EX or LOCK_SH.
    HeldLockFile(const std::filesystem::path& file, int operation)
        : descriptor_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (descriptor_ >= 0 && ::flock(descriptor_, operation | LOCK_NB) != 0)
            release();
    }
    ~HeldLockFile() { release(); }
    HeldLockFile(const HeldLockFile&) = delete;
    HeldLockFile& operator=(const HeldLockFile&) = delete;

    bool held() const { return descriptor_ >= 0; }
    void release()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = -1;
    }

private:
    int descriptor_;
};

// The first configuration of the machine, opened as created contexts.
class ClTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        contexts_ = cvx::cl::createContexts(0, false, false, false);
        ASSERT_NE(contexts_, nullptr) << "no OpenCL configuration";
        ASSERT_FALSE(contexts_->empty());
        context().create();
    }

    cvx::cl::Context& context() { return *contexts_->front(); }
    cl_device_id device() { return context().device(0); }

    std::unique_ptr<cvx::cl::ContextList> contexts_;
};
