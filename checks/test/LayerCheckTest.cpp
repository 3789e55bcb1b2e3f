// The layer check run on small trees, each configured by CMake with the build's own target list:
// a sound tree passes, and each planted offence fails with the file and line that hold it.
#include "checks/test/PlantedTrees.h"
#include "zu/testing/Command.h"
#include "zu/testing/Scratch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>

namespace fs = std::filesystem;
using plantedtrees::Planted;
using zutest::shellQuoted;

namespace
{

// Two layers, "low" below "high", each a folder with one library; high also has an object library
// and a program. Every header is included by its path from the source root.
const std::map<std::string, std::string> soundTree = {
    {"layers.txt", "low  : low/  :\n"
                   "high : high/ : low\n"},
    {"CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\n"
                       "project(planted CXX)\n"
                       "include(" CORVANE_SOURCE_DIR "/cmake/LayerTargets.cmake)\n"
                       "add_subdirectory(low)\n"
                       "add_subdirectory(high)\n"
                       "corvane_write_target_list(${CMAKE_BINARY_DIR}/layer-targets.txt)\n"},
    {"low/CMakeLists.txt", "add_library(low STATIC Low.cpp Low.h)\n"
                           "target_include_directories(low PUBLIC ${CMAKE_SOURCE_DIR})\n"},
    {"low/Low.h", "#pragma once\nint low();\n"},
    {"low/Low.cpp", "#include \"low/Low.h\"\n\nint low() { return 1; }\n"},
    {"high/CMakeLists.txt", "add_library(high STATIC High.cpp High.h)\n"
                            "target_link_libraries(high PUBLIC low)\n"
                            "add_library(high_objects OBJECT High.cpp)\n"
                            "target_link_libraries(high_objects PRIVATE low)\n"
                            "add_executable(high_tool Tool.cpp)\n"
                            "target_link_libraries(high_tool PRIVATE high)\n"},
    {"high/High.h", "#pragma once\n#include \"low/Low.h\"\nint high();\n"},
    {"high/High.cpp", "#include \"high/High.h\"\n\nint high() { return low() + 1; }\n"},
    {"high/Tool.cpp", "#include \"high/High.h\"\n\nint main() { return high(); }\n"},
};

const Planted planted[] = {
    {"Include", "low/Low.cpp",
     "#include \"low/Low.h\"\n#include \"high/High.h\"\n\nint low() { return 1; }\n",
     "low/Low.cpp:2: low may not include high/High.h (high)"},
    // Every library publishes the source root, so angle brackets reach any file of the tree.
    {"IncludeInAngleBrackets", "low/Low.cpp",
     "#include \"low/Low.h\"\n#include <high/High.h>\n#include <vector>\n\nint low() { return 1; }\n",
     "low/Low.cpp:2: low may not include high/High.h (high)"},
    {"Link", "low/CMakeLists.txt",
     "add_library(low STATIC Low.cpp Low.h)\n"
     "target_include_directories(low PUBLIC ${CMAKE_SOURCE_DIR})\n"
     "target_link_libraries(low PRIVATE high)\n",
     "low/CMakeLists.txt:3: low (low) may not link high (high)"},
    {"ObjectsOfAnotherLayer", "low/CMakeLists.txt",
     "add_library(low STATIC Low.cpp Low.h)\n"
     "target_include_directories(low PUBLIC ${CMAKE_SOURCE_DIR})\n"
     "# The objects of a higher layer, linked by whoever links low.\n"
     "target_link_libraries(low INTERFACE $<TARGET_OBJECTS:high_objects>)\n",
     "low/CMakeLists.txt:4: low (low) may not link high_objects (high)"},
    {"LinkInsideACondition", "low/CMakeLists.txt",
     "add_library(low STATIC Low.cpp Low.h)\n"
     "target_include_directories(low PUBLIC ${CMAKE_SOURCE_DIR})\n"
     "target_link_libraries(low PRIVATE $<$<CONFIG:Debug>:high>)\n",
     "low/CMakeLists.txt:3: low (low) may not link high (high)"},
    {"LinkOption", "low/CMakeLists.txt",
     "add_library(low SHARED Low.cpp Low.h)\n"
     "target_include_directories(low PUBLIC ${CMAKE_SOURCE_DIR})\n"
     "target_link_options(low PRIVATE LINKER:--whole-archive $<TARGET_FILE:high> "
     "LINKER:--no-whole-archive)\n",
     "low/CMakeLists.txt:3: low (low) may not link high (high)"},
    {"Dependency", "low/CMakeLists.txt",
     "add_library(low STATIC Low.cpp Low.h)\n"
     "target_include_directories(low PUBLIC ${CMAKE_SOURCE_DIR})\n"
     "\n"
     "add_dependencies(low high)\n",
     "low/CMakeLists.txt:4: low (low) may not depend on high (high)"},
    {"SourcesByPattern", "high/CMakeLists.txt",
     "file(GLOB high_sources CONFIGURE_DEPENDS *.cpp)\n"
     "add_library(high STATIC ${high_sources})\n"
     "target_link_libraries(high PUBLIC low)\n"
     "add_library(high_objects OBJECT High.cpp)\n"
     "add_executable(high_tool Tool.cpp)\n",
     "high/CMakeLists.txt:1: file(GLOB ...): a file joins the build by a line that names it"},
    {"IncludeBesideTheFile", "high/High.cpp", "#include \"High.h\"\n\nint high() { return low() + 1; }\n",
     "high/High.cpp:1: include \"High.h\" as \"high/High.h\", its path from the root its library publishes"},
    {"IncludeUpAFolder", "high/High.h", "#pragma once\n#include \"../low/Low.h\"\nint high();\n",
     "high/High.h:2: include \"../low/Low.h\" as \"low/Low.h\", its path from the root its library "
     "publishes"},
    // Once found through an include folder of its library: named as the library's other files are.
    {"IncludeFromAFolderAbove", "high/test/HighTest.cpp", "#include \"High.h\"\n",
     "high/test/HighTest.cpp:1: include \"High.h\" as \"high/High.h\", its path from the root its library "
     "publishes"},
    // A library that publishes its own folder as its root: its headers are named from there only.
    {"IncludeFromTheSourceRootPastALibraryRoot", "low/CMakeLists.txt",
     "add_library(low STATIC Low.cpp Low.h)\n"
     "target_include_directories(low PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})\n",
     "high/High.h:2: include \"low/Low.h\" as \"Low.h\", its path from the root its library publishes"},
    // What a shared library keeps once for the process would have a second copy in the other.
    {"SourceOfASharedLibraryCompiledAgain", "low/CMakeLists.txt",
     "add_library(low SHARED Low.cpp Low.h)\n"
     "target_include_directories(low PUBLIC ${CMAKE_SOURCE_DIR})\n"
     "add_library(low_copy STATIC Low.cpp)\n",
     "low/CMakeLists.txt:3: low_copy may not compile low/Low.cpp, a source of the shared library low"},
    {"Cycle", "layers.txt",
     "low  : low/  : high\n"
     "high : high/ : low\n",
     "layers.txt:1: low and high use each other"},
};

// Writes the tree below scratch, configures it and runs the check on it.
zutest::CommandRun checkTree(const fs::path& scratch, const std::map<std::string, std::string>& files,
                             const std::string& options = "")
{
    const fs::path root = scratch / "tree";
    plantedtrees::writeTree(root, files);
    const fs::path build = root / "build";
    const zutest::CommandRun configured =
        zutest::runCommand(shellQuoted(CMAKE_PROGRAM) + " -S " + shellQuoted(root) + " -B " +
                           shellQuoted(build) + " -G " + shellQuoted(CMAKE_GENERATOR_NAME));
    if (configured.exitCode != 0)
        return configured;
    return zutest::runCommand(shellQuoted(LAYER_CHECK_PROGRAM) + " --source " + shellQuoted(root) +
                              " --build " + shellQuoted(build) + " --table " +
                              shellQuoted(root / "layers.txt") + " --targets " +
                              shellQuoted(build / "layer-targets.txt") + options);
}

TEST(LayerCheck, SoundTreePasses)
{
    // A lower layer's program that runs a higher layer's one, as a test runs the server: only
    // code that is compiled in counts.
    std::map<std::string, std::string> files = soundTree;
    files["low/Probe.cpp"] = "int main() { return 0; }\n";
    files["low/CMakeLists.txt"] += "add_executable(low_probe Probe.cpp)\n"
                                   "add_dependencies(low_probe high_tool)\n";
    const zutest::CommandRun outcome = checkTree(zutest::scratchFolder(), files);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("layer check: 6 C/C++ files, 5 targets, 0 offences"), std::string::npos)
        << outcome.output;
}

class PlantedOffence : public testing::TestWithParam<Planted>
{
};

TEST_P(PlantedOffence, FailsNamingFileAndLine)
{
    const zutest::CommandRun outcome =
        checkTree(zutest::scratchFolder(), plantedtrees::withPlanted(soundTree, GetParam()));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    EXPECT_NE(outcome.output.find(std::string(GetParam().offence) + "\n"), std::string::npos)
        << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(Trees, PlantedOffence, testing::ValuesIn(planted),
                         [](const testing::TestParamInfo<Planted>& info)
                         { return plantedtrees::caseName(info.param); });

TEST(LayerCheck, DependencyFileNamesEveryFileItReads)
{
    // The build runs the check again when one of them changes, a header of no target included.
    const fs::path scratch = zutest::scratchFolder();
    const fs::path depfile = scratch / "check.d";
    const zutest::CommandRun outcome =
        checkTree(scratch, soundTree, " --depfile " + shellQuoted(depfile) + " --output /out/check.stamp");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    const std::string names = zutest::readBytes(depfile);
    EXPECT_EQ(names.rfind("/out/check.stamp:", 0), 0u) << names;
    for (const char* file :
         {"/layers.txt", "/build/layer-targets.txt", "/low/Low.h", "/high/High.cpp", "/high/CMakeLists.txt"})
        EXPECT_NE(names.find(std::string("tree") + file + " "), std::string::npos) << file << " in\n"
                                                                                   << names;
}

} // namespace
