#pragma once

#include "tests/cl_tollek/BitcoinApp.h"

#include <cstdint>
#include <functional>

// The mining test as the tests run it: the work-size search's check is handed to the calculator
// appInitialize makes, and the work size the run used is noted before the calculator goes.
class BitcoinTestApp : public BitcoinApp
{
public:
    bool appInitialize() override
    {
        const bool ok = BitcoinApp::appInitialize();
        calculator->searchTimingCheck = searchTimingCheck;
        return ok;
    }
    bool appFinish() override
    {
        if (calculator)
            usedSize = calculator->workSize();
        return BitcoinApp::appFinish();
    }

    std::function<void(bool started)> searchTimingCheck;
    uint32_t usedSize = 0;
};
