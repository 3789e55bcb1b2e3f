// The open check run on small trees: a sound tree passes, with every use that opens no file past
// the confined open (comments, texts, member calls, test folders, tools, what the allow-list names),
// and each planted open fails with the file and line that hold it.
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

const std::map<std::string, std::string> soundTree = {
    {"data-opens.txt", "# The confined open, and the machine's facts.\n"
                       "engine/files/ConfinedOpen.cpp : *\n"
                       "engine/files/OSImpl.cpp       : ifstream opendir # below /proc\n"},
    {"engine/files/ConfinedOpen.cpp",
     "#include <fcntl.h>\n"
     "int folder(const char* path) { return ::open(path, O_DIRECTORY); }\n"
     "int below(int dir, const char* name) { return openat(dir, name, 0); }\n"},
    {"engine/files/OSImpl.cpp", "#include <fstream>\n"
                                "void facts()\n{\n    std::ifstream in(\"/proc/meminfo\");\n"
                                "    DIR* dir = opendir(\"/sys/class/power_supply\");\n}\n"},
    // Ways of writing "open" that open nothing past the confined open.
    {"engine/files/File.cpp", "#include <fstream>\n"
                              "// std::ifstream in(name) would follow a link; fopen(name, \"wb\") too.\n"
                              "/* mkdir(path, 0777)\n"
                              "   rename(a, b) */\n"
                              "const char* text = \"fopen(name, \\\"rb\\\") and ::open(name, 0)\";\n"
                              "const char* raw = R\"(std::ofstream out(\"x\");)\";\n"
                              "void File::open()\n{\n"
                              "    file.open();\n"
                              "    handle->open(name);\n"
                              "    QXE::openConfined(folder, name);\n"
                              "    FILE* stream = fdopen(descriptor, \"rb\");\n"
                              "    std::remove(words.begin(), words.end(), ' ');\n"
                              "    __gnu_cxx::stdio_filebuf<char> buffer(descriptor, std::ios::in);\n"
                              "    QXE::DataFolder::openFolder(path);\n"
                              "}\n"},
    {"engine/files/File.h", "class File\n{\n    void open();\n};\n"},
    // Test folders and tools are no product code.
    {"engine/test/FileTest.cpp", "std::ofstream out(\"fixture.bin\");\n"},
    {"tests/cl_peskar/test/CascadeTest.cpp", "FILE* f = fopen(\"cascade.xml\", \"r\");\n"},
    {"tools/scenegen/main.cpp", "std::ofstream out(path);\nmkdir(folder, 0777);\n"},
    {"tests/support/Helper.cpp", "int fd = ::open(path, 0);\n"},
};

const Planted planted[] = {
    {"IfstreamInTheEngine", "engine/files/Mesh.cpp",
     "#include <fstream>\n\nvoid read()\n{\n    std::ifstream in(name);\n}\n",
     "engine/files/Mesh.cpp:5: ifstream"},
    {"OfstreamInTheComputeLayer", "cvx/media/PNG.cpp", "void save()\n{\n    std::ofstream out(path);\n}\n",
     "cvx/media/PNG.cpp:3: ofstream"},
    {"FopenInAPlugIn", "tests/cl_peskar/Cascade.cpp", "FILE* file = std::fopen(path, \"rb\");\n",
     "tests/cl_peskar/Cascade.cpp:1: fopen"},
    {"QFileInAPlugIn", "tests/cl_tollek/App.cpp", "QFile file(path);\n", "tests/cl_tollek/App.cpp:1: QFile"},
    {"PosixOpen", "cvx/cl/Program.cpp", "int fd = ::open(name.c_str(), O_RDONLY);\n",
     "cvx/cl/Program.cpp:1: open"},
    {"PosixOpenUnqualified", "cvx/cl/Program.cpp", "\n\nint fd = open(name, O_RDONLY);\n",
     "cvx/cl/Program.cpp:3: open"},
    {"Openat", "engine/graph/Mesh3Lod.cpp", "int fd = openat(dir, name, O_WRONLY | O_CREAT);\n",
     "engine/graph/Mesh3Lod.cpp:1: openat"},
    {"Mkfifo", "engine/graph/Mesh3Lod.cpp", "mkfifo(path, 0600);\n", "engine/graph/Mesh3Lod.cpp:1: creat"},
    {"FoldersMadeThroughTheLibrary", "cvx/gl/ScreenRenderer.cpp",
     "std::filesystem::create_directories(folder);\n", "cvx/gl/ScreenRenderer.cpp:1: mkdir"},
    {"Rename", "cvx/media/PNG.cpp", "std::rename(part.c_str(), name.c_str());\n",
     "cvx/media/PNG.cpp:1: rename"},
    {"Opendir", "tests/cl_zarvex/Scene.cpp", "DIR* dir = opendir(folder.c_str());\n",
     "tests/cl_zarvex/Scene.cpp:1: opendir"},
    {"AfterABlockCommentEnds", "engine/files/Image.cpp", "/* read\n   it */ std::ifstream in(name);\n",
     "engine/files/Image.cpp:2: ifstream"},
    {"InAFolderOfAPlugIn", "tests/cl_morlund/nodes/Picture.cpp", "std::fstream file(name);\n",
     "tests/cl_morlund/nodes/Picture.cpp:1: fstream"},
    // The allow-list names ways for a file, not the file for every way.
    {"AnotherWayInAnAllowedFile", "engine/files/OSImpl.cpp", "std::ofstream out(\"/proc/x\");\n",
     "engine/files/OSImpl.cpp:1: ofstream"},
    {"UnknownWayInTheAllowList", "data-opens.txt",
     "engine/files/ConfinedOpen.cpp : *\nengine/files/OSImpl.cpp : ifstream opendir fopenn\n",
     "data-opens.txt:2: no way of opening is called fopenn"},
};

// Writes the tree below scratch and runs the check on it.
zutest::CommandRun checkTree(const fs::path& scratch, const std::map<std::string, std::string>& files)
{
    const fs::path root = scratch / "tree";
    plantedtrees::writeTree(root, files);
    return zutest::runCommand(shellQuoted(OPEN_CHECK_PROGRAM) + " --source " + shellQuoted(root) +
                              " --allow " + shellQuoted(root / "data-opens.txt"));
}

TEST(OpenCheck, SoundTreePasses)
{
    const zutest::CommandRun outcome = checkTree(zutest::scratchFolder(), soundTree);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("open check: 4 files of product code, 0 offences"), std::string::npos)
        << outcome.output;
}

class PlantedOpen : public testing::TestWithParam<Planted>
{
};

TEST_P(PlantedOpen, FailsNamingFileAndLine)
{
    const zutest::CommandRun outcome =
        checkTree(zutest::scratchFolder(), plantedtrees::withPlanted(soundTree, GetParam()));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    EXPECT_NE(outcome.output.find(std::string(GetParam().offence)), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(", 1 offences\n"), std::string::npos) << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(Trees, PlantedOpen, testing::ValuesIn(planted),
                         [](const testing::TestParamInfo<Planted>& info)
                         { return plantedtrees::caseName(info.param); });

TEST(OpenCheck, DependencyFileNamesEveryFileItReads)
{
    // The build runs the check again when one of them changes.
    const fs::path scratch = zutest::scratchFolder();
    const fs::path root = scratch / "tree";
    plantedtrees::writeTree(root, soundTree);
    const fs::path depfile = scratch / "check.d";
    const zutest::CommandRun outcome =
        zutest::runCommand(shellQuoted(OPEN_CHECK_PROGRAM) + " --source " + shellQuoted(root) + " --allow " +
                           shellQuoted(root / "data-opens.txt") + " --depfile " + shellQuoted(depfile) +
                           " --output /out/check.stamp");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    const std::string names = zutest::readBytes(depfile);
    EXPECT_EQ(names.rfind("/out/check.stamp:", 0), 0u) << names;
    for (const char* file : {"/data-opens.txt", "/engine/files/File.cpp", "/engine/files/File.h"})
        EXPECT_NE(names.find(std::string("tree") + file), std::string::npos) << file << " in\n" << names;
    EXPECT_EQ(names.find("FileTest.cpp"), std::string::npos) << names;
}

} // namespace
