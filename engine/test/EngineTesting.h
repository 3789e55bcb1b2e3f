/*
 * Gives the engine tests an OS object that keeps the engine's notes in memory and a fixture that
 * works in a scratch folder. Creating the OS object makes it the engine's current one, so it has
 * to exist before the calls whose notes a test wants to read. The fixture ties a run to its
 * folder, and tests hand the resulting files member to the engine with names relative to that
 * folder.
 */
#pragma once

#include "engine/files/File.h"
#include "engine/files/OS.h"
#include "engine/files/RunContext.h"
#include "zu/testing/Scratch.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace enginetest
{

// Collects the engine notes written while it is the current OS object.
class RecordingOS : public QXE::OS
{
public:
    RecordingOS() { QXE::currentOS = this; }
    // Goes back to null and not to an earlier object, so two recorders must not overlap in time.
    ~RecordingOS() override { QXE::currentOS = nullptr; }
    void sleep(unsigned int) override {}
    double getTimeMs() override { return 0.0; }
    const char* getDeviceName() override { return "recording"; }
    void reservedHookA() override {}
    void log(const char* format, ...) override
    {
        char line[1024];
        va_list args;
        va_start(args, format);
        // Cuts a note after 1023 characters, so a search for text beyond that finds nothing.
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        notes.push_back(line);
    }
    bool isRunning() override { return running; }

    // Whether any note holds the text.
    bool noted(const std::string& text) const
    {
        for (const std::string& n : notes)
            if (n.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> notes;
    bool running = true;
};

// A read folder of the test's own, for a run of its own.
class DataFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = zutest::scratchFolder();
        run = std::make_unique<QXE::RunContext>(folder.string(), "", nullptr);
        files = QXE::RunFolder(*run);
    }
    std::string readPrefix() const { return folder.string() + "/"; }
    void write(const std::string& name, const std::string& bytes) const
    {
        zutest::writeBytes(folder / name, bytes);
    }

    std::filesystem::path folder;
    std::unique_ptr<QXE::RunContext> run;
    QXE::RunFolder files;
};

} // namespace enginetest
