// The configuration list when the runtime library finds no driver (OCL_ICD_VENDORS names an empty folder).
#include "cvx/cl/DeviceConfiguration.h"
#include "cvx/cl/Runtime.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace
{
// The loader looks for drivers only in this (empty) folder. Set before the runtime is first asked,
// so the executable means the same run by hand or by CTest.
const bool noDrivers = setenv("OCL_ICD_VENDORS", CVX_CL_NO_VENDORS_DIR, 1) == 0;
} // namespace

TEST(NoPlatform, GivesAnEmptyConfigurationList)
{
    ASSERT_TRUE(noDrivers);
    ASSERT_TRUE(cvx::cl::loadRuntime());
    EXPECT_TRUE(listConfigurations().empty());
    EXPECT_EQ(cvx::cl::createContexts(0, true, false, false), nullptr);
}
