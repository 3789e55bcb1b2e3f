#pragma once

// Whole runs of the path-tracing test: a read path holding the built bundle's kernels, shaders,
// data files and scene (about 90 MB, so hard-linked rather than copied where the file system
// allows; a symbolic link would lead out of the read path, which the data files' open refuses),
// runs of the module and of the test object on a chosen device configuration.

#include "cvx/cl/DeviceConfiguration.h"
#include "tests/cl_zarvex/RaytraceQXE.h"
#include "tests/support/PluginTestSupport.h"

#include <filesystem>
#include <string>

namespace zarvextest
{

inline const std::string dataFolder = "media/desktop/qxe_benchmarkdata";

inline std::filesystem::path bundleData()
{
    return std::filesystem::path(CORVANE_BUNDLE_DIR) / "data/cvx";
}

// Puts every file below the bundle's folder into the read path, except the one named.
inline void linkTree(const plugintest::DataFolder& data, const std::string& folder, const std::string& except)
{
    const std::filesystem::path from = bundleData() / folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(from))
    {
        if (!entry.is_regular_file())
            continue;
        const std::string name = folder + "/" + entry.path().lexically_relative(from).string();
        if (name == except)
            continue;
        const std::filesystem::path target = std::filesystem::path(data.readPath()) / name;
        std::filesystem::create_directories(target.parent_path());
        std::error_code crossDevice;
        std::filesystem::create_hard_link(entry.path(), target, crossDevice);
        if (crossDevice)
            std::filesystem::copy_file(entry.path(), target);
    }
}

// A read path with everything a run reads, but the file named by except.
class RunData : public plugintest::DataFolder
{
public:
    explicit RunData(const std::string& except = "") : plugintest::DataFolder({})
    {
        for (const char* folder :
             {"src_cl/desktop/rt_qxe", "src_gl/common/common", "media/desktop/qxe_benchmarkdata"})
            linkTree(*this, folder, except);
    }
};

// The first configuration of two contexts (the test programs run with two PoCL devices), or -1.
inline int twoContextConfiguration()
{
    for (int i = 0; i < 16; ++i)
    {
        const auto contexts = cvx::cl::createContexts(i, true, false, false);
        if (!contexts)
            break;
        if (contexts->size() == 2)
            return i;
    }
    return -1;
}

// Runs a test object made from the plug-in's classes the way the host does, on the given
// configuration. Returns init's answer.
inline bool runClasses(RaytraceQXE& test, const RunData& data, const zu::JsonValue& raw, int configIndex)
{
    plugintest::holdDisplay();
    PluginClassRun classes(320, 180);
    if (!classes.isValid())
    {
        ADD_FAILURE() << classes.error();
        return false;
    }
    return classes.run(test, "cl_zarvex", data.readPath(), data.writePath(), raw, configIndex);
}

} // namespace zarvextest
