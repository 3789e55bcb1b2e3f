#pragma once

#include "tests/cl_tollek/BitcoinApp.h"

#include <cstdint>

// The mining test as the tests run it: the work size the run used is noted before the calculator
// goes.
class BitcoinTestApp : public BitcoinApp
{
public:
    bool appFinish() override
    {
        if (calculator)
            usedSize = calculator->workSize();
        return BitcoinApp::appFinish();
    }

    uint32_t usedSize = 0;
};
