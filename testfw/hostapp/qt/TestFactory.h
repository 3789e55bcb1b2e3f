#pragma once

#include "testfw/TestFactoryResult.h"

namespace tfw
{
class TestBase;
}

// One plug-in factory, found by its exported name among all modules of the process.
class TestFactory
{
public:
    // Binds "create_test_" + factoryName; the first module in load order (the program
    // first) that exports it wins.
    explicit TestFactory(const char* factoryName);

    bool isValid() const { return function != nullptr; }
    // A new test, or null when unbound or built for another interface version.
    tfw::TestBase* create() const;

private:
    tfw::TestFactoryFunction function = nullptr;
};
