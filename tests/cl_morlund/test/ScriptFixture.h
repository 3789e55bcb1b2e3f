#pragma once

// A script session on a registry with every command of a scene script; runs texts and keeps what
// they printed (the run's log).

#include "tests/cl_morlund/Commands.h"
#include "tests/cl_morlund/ImageNodeCreators.h"
#include "tests/cl_morlund/ScriptSession.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class ScriptFixture
{
public:
    // The session of that run, or of a run of its own, with no OpenCL environment.
    explicit ScriptFixture(QXE::RunContext* run = nullptr)
    {
        registerSceneCommands(registry);
        session = std::make_unique<ScriptSession>(&registry, run);
    }
    // The session of a scene, whose nodes and images work in the environment.
    explicit ScriptFixture(OClEnvironment& environment)
    {
        registerSceneCommands(registry);
        session = std::make_unique<ScriptSession>(&registry, environment);
    }

    // Executes the text; what it printed on standard output lands in printed.
    std::vector<Variant> run(const std::string& text)
    {
        testing::internal::CaptureStdout();
        std::vector<Variant> values = session->execute(text.c_str());
        printed = testing::internal::GetCapturedStdout();
        return values;
    }

    // The single value the text yields; fails the test when it yields another count.
    Variant one(const std::string& text)
    {
        std::vector<Variant> values = run(text);
        EXPECT_EQ(values.size(), 1u) << text << "\nprinted: " << printed;
        return values.empty() ? Variant() : values.front();
    }

    template <typename T> T* object(const std::string& variable)
    {
        auto* node = session->variable(variable).get<Node*>();
        if (node)
            return dynamic_cast<T*>(*node);
        auto* attribute = session->variable(variable).get<NodeAttribute*>();
        return attribute ? dynamic_cast<T*>(*attribute) : nullptr;
    }

    CommandRegistry registry;
    std::unique_ptr<ScriptSession> session;
    std::string printed;
};
