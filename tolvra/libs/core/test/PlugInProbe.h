#pragma once

#include <csignal>

// What a module built and linked as a plug-in is (a copy of the runtime library of its own, every
// symbol hidden but its factory) finds of the state the runtime library keeps for the whole process.
class PlugInProbe
{
public:
    // Whether a lock file of this process holds the lock of the file open at descriptor.
    virtual bool heldByThisProcess(int descriptor) const = 0;
    // The end signals this process hears.
    virtual sigset_t endSignals() const = 0;
    // The descriptor the end signals are read from.
    virtual int endSignalFile() const = 0;

protected:
    ~PlugInProbe() = default;
};

extern "C" PlugInProbe* create_test_plugin_probe();
