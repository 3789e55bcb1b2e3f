#pragma once

#include "cvx/cl/Context.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "engine/files/RunContext.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>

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
