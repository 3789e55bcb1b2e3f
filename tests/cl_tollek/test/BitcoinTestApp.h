#pragma once

#include "tests/cl_tollek/BitcoinApp.h"
#include "tests/support/PluginTestSupport.h"

#include <cstdint>
#include <memory>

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

// Whole runs of the test object from its classes in a small window, over its kernel and picture.
class BitcoinRun
{
protected:
    BitcoinRun()
    {
        plugintest::holdDisplay();
        classes = std::make_unique<PluginClassRun>(320, 180);
        data.copy("src_cl/desktop/bitcoin/bitcoin.cl");
        data.copy("media/desktop/bitcoin/bitcoin_frame.png");
    }

    void run(BitcoinTestApp& app, const zu::JsonValue& raw)
    {
        plugintest::runPassing(*classes, app, "cl_tollek", data, raw);
    }

    plugintest::DataFolder data{plugintest::shaderFiles};
    std::unique_ptr<PluginClassRun> classes;
};
