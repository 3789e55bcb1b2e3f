#pragma once

#include "testfw/TestBase.h"
#include "testfw/TestFactoryResult.h"

namespace cvx
{

// What a plug-in's "create_test_<name>" export returns: a new test named name, handed to the
// host with the contract's interface version.
template <typename Test> tfw::TestFactoryResult createTest(const char* name)
{
    tfw::TestFactoryResult made;
    made.test = new Test;
    made.test->setName(name);
    made.apiVersion = tfw::TEST_API_VERSION;
    return made;
}

} // namespace cvx
