#pragma once

namespace tfw
{

class TestBase;

// The interface version this contract describes; the host rejects any other.
constexpr int TEST_API_VERSION = 2;

// What a plug-in's "create_test_<factory>" export returns by value.
struct TestFactoryResult
{
    TestBase* test = nullptr; // ownership passes to the caller
    int apiVersion = 0;
};

// Shape of the exported factory: extern "C" TestFactoryResult create_test_<name>();
using TestFactoryFunction = TestFactoryResult (*)();

} // namespace tfw
