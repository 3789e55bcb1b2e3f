// corvane_host_probe: lists the OpenCL configurations as the host's start-up sequence does and
// prints "configurations: N". It links every object of the host's libraries, so its dynamic
// section shows what the host needs at load time.
#include "cvx/cl/Base.h"
#include "cvx/cl/ConfigurationList.h"

#include <iostream>

int main()
{
    try
    {
        const size_t count = listConfigurations().size();
        std::cout << "configurations: " << count << std::endl;
        return 0;
    }
    catch (const cvx::cl::Exception& error)
    {
        std::cout << "listing failed: " << error.what() << std::endl;
        return 1;
    }
}
