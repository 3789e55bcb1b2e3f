// The configuration list when the runtime library finds no driver (OCL_ICD_VENDORS names an empty folder).
#include "cvx/cl/DeviceConfiguration.h"
#include "cvx/cl/Runtime.h"

#include <gtest/gtest.h>

TEST(NoPlatform, GivesAnEmptyConfigurationList)
{
    ASSERT_TRUE(cvx::cl::loadRuntime());
    EXPECT_TRUE(listConfigurations().empty());
    EXPECT_EQ(cvx::cl::createContexts(0, true, false, false), nullptr);
}
