/*
 * Runs one collection pass and leaves its results in the caller's store. Most hardware groups go
 * through a local vector that a query function fills and a write function turns into keys; the
 * other groups write to the store themselves. The computer-system query comes first because its
 * outcome decides whether anything else runs. After that no step's result is tested here, so a
 * later group that finds nothing does not stop the ones behind it.
 */
#include "sysinfo/Collector.h"

#include "sysinfo/GpuInfo.h"
#include "sysinfo/Keys.h"
#include "sysinfo/MachineInfo.h"
#include "sysinfo/OpenCLInfo.h"
#include "sysinfo/OpenGLInfo.h"
#include "sysinfo/PeripheralInfo.h"

namespace sysinfo
{

void collect(Store& store)
{
    const ComputerSystemInfo computer = queryComputerSystem();
    // The query reports failure through the model text itself, so this exact lower-case string is
    // the failure signal. The test has to stay ahead of writeComputerSystem, or the word "error"
    // would be stored as if it were a real model.
    if (computer.model == "error")
    {
        store.setString(keys::WMI, "ERROR");
        return;
    }
    writeComputerSystem(computer, store);

    collectDisplays(store);

    // The version gate passes: Linux stands in for the NT family of version 5 or later.
    collectOperatingSystem(store);

    std::vector<ProcessorInfo> processors;
    queryProcessors(processors);
    writeProcessors(processors, store);

    std::vector<MemoryModule> modules;
    queryMemoryModules(modules);
    writeMemory(modules, store);

    collectOpenGL(store);

    std::vector<DiskDriveInfo> disks;
    queryDiskDrives(disks);
    writeDisks(disks, store);

    // The write call is made for an empty list too: with no adapters writeVideoControllers still
    // stores a count of 0, so a reader can tell "none found" from "not collected".
    std::vector<VideoControllerInfo> controllers;
    queryVideoControllers(controllers);
    writeVideoControllers(controllers, store);

    collectMultiGpu(store);

    collectPeripherals(store);

    std::vector<BatteryInfo> batteries;
    collectBattery(batteries);
    writeBattery(batteries, store);

    OpenCLEntryPoints entryPoints;
    collectOpenCL(entryPoints, store);
}

} // namespace sysinfo
