// A module linked as a plug-in is, whose one export answers what its copy of the runtime library
// finds of the process-wide state.
#include "test/PlugInProbe.h"

#include "zu/EndSignals.h"
#include "zu/FileLock.h"

namespace
{

class Probe : public PlugInProbe
{
public:
    bool heldByThisProcess(int descriptor) const override { return zu::heldByThisProcess(descriptor); }
    sigset_t endSignals() const override { return zu::endSignals(); }
    int endSignalFile() const override { return zu::endSignalFile(); }
};

Probe probe;

} // namespace

extern "C" __attribute__((visibility("default"))) PlugInProbe* create_test_plugin_probe()
{
    return &probe;
}
