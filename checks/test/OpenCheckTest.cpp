// The open check run on small trees: a sound tree passes, with every use that opens no file past
// the file layer (comments, texts, member calls, declarations, variables of the same name, the
// host's pure path helpers, waits that set no signal mask, a system call's number a test's tracer
// names, test folders, tools, what the allow-list names for a function), and each planted open
// fails with the file and line that hold it, however it is spelt: across lines, in a #define, taken
// as a value, through a system call, a library, a program started, a library loaded by path, a
// kernel launched, a signal's handler, mask or wait, a process forked or waited for or the host's Qt
// classes, in every product folder; and in every test folder, a process forked or waited for and a
// program started past the tests' one child process, by a system call's number too.
#include "checks/test/PlantedTrees.h"
#include "zu/testing/Command.h"
#include "zu/testing/Scratch.h"

#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>
#include <tuple>

namespace fs = std::filesystem;
using plantedtrees::Planted;
using zutest::shellQuoted;

namespace
{

// The allow-list and the files it speaks of must change together. An allowance is a file, a
// function with its class if it has one, a colon and the ways of opening, with # starting a
// comment. The check reports an open that no allowance covers, and also an allowance whose
// function does not do what it allows, so each of the nine allowances has a file here that uses
// its ways. Example: facts is allowed ifstream and opendir, and OSImpl.cpp below does both.
// Removing either use would make the sound tree fail.
const std::map<std::string, std::string> soundTree = {
    {"data-opens.txt", "# The file layer, the machine's facts and a compiled-in resource.\n"
                       "tolvra/libs/core/src/ConfinedOpen.cpp folder : open\n"
                       "tolvra/libs/core/src/ConfinedOpen.cpp below : openat\n"
                       "tolvra/libs/core/src/ConfinedOpen.cpp entry : syscall # the call libc lacks\n"
                       "engine/files/OSImpl.cpp facts : ifstream opendir # below /proc\n"
                       "engine/files/File.cpp File::open : confined # the charged read's own open\n"
                       "qtuimodule/common/services/TextFiles.cpp readTextFile : QFile\n"
                       "testfw/hostapp/qt/PluginLoader.cpp loadPlugin : load # the plug-in loader\n"
                       "platform/server/Detach.cpp detach : process # a daemon's fork\n"
                       "cvx/cl/test/RaceTest.cpp endOf : process # a program spawned\n"},
    {"cvx/cl/test/RaceTest.cpp", "std::string endOf(pid_t pid)\n{\n    waitpid(pid, &status, 0);\n}\n"},
    {"tolvra/libs/core/src/ConfinedOpen.cpp",
     "#include <fcntl.h>\n"
     "int folder(const char* path) { return ::open(path, O_DIRECTORY); }\n"
     "int below(int dir, const char* name) { return openat(dir, name, 0); }\n"
     "long entry(int dir, const char* name)\n{\n    return syscall(SYS_openat2, dir, name, &how, "
     "size);\n}\n"},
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
                              "    zu::openConfined(folder, name);\n"
                              "    FILE* stream = fdopen(descriptor, \"rb\");\n"
                              "    std::remove(words.begin(), words.end(), ' ');\n"
                              "    __gnu_cxx::stdio_filebuf<char> buffer(descriptor, std::ios::in);\n"
                              "    zu::DataFolder::openFolder(path);\n"
                              "    std::copy(words.begin(), words.end(), out);\n"
                              "    image.load(path);\n"
                              "    const size_t open = text.find('(');\n"
                              "    take(open, close - open);\n"
                              "    for (const Link& link : links)\n"
                              "        follow(link);\n"
                              "    const long limit = 1'000'000;\n"
                              "}\n"
                              "#if defined(open)\n"
                              "#endif\n"
                              "const char* lines = R\"x(first\n"
                              "    fopen(name, \"rb\")\n"
                              "    std::ofstream)x\";\n"},
    {"engine/files/File.h", "class File\n{\n    void open();\n    bool link(const Path& target);\n};\n"},
    // The host's path helpers and pictures drawn in memory.
    {"qtuimodule/common/results/Diagram.cpp", "#include <QDir>\n"
                                              "#include <QPixmap>\n"
                                              "QPixmap Diagram::draw(const QString& name)\n{\n"
                                              "    QPixmap picture(width, height);\n"
                                              "    QImage frame(size, QImage::Format_ARGB32);\n"
                                              "    const QString folder = QDir::cleanPath(name);\n"
                                              "    const QSettings* settings = store.settings();\n"
                                              "    ready.load(std::memory_order_acquire);\n"
                                              "    label.remove(QLocale::system().name());\n"
                                              "    return picture;\n"
                                              "}\n"},
    {"qtuimodule/common/results/Diagram.h", "class Diagram\n{\n    QPixmap draw(const QString& name);\n"
                                            "    bool open(const QString& path, bool readOnly);\n"
                                            "    void keep(QSettings& settings);\n};\n"},
    // A compiled-in resource, in the one function allowed it; names converted by QFile's statics.
    {"qtuimodule/common/services/TextFiles.cpp",
     "bool readTextFile(const QString& path)\n{\n    QFile resource(path);\n"
     "    return resource.open(QIODevice::ReadOnly);\n}\n"
     "std::string nameOf(const QString& name)\n{\n    return QFile::encodeName(name).toStdString();\n}\n"},
    // The one function that loads a library by path; a symbol looked up in a library loads nothing.
    {"testfw/hostapp/qt/PluginLoader.cpp",
     "#include <QLibrary>\n#include <dlfcn.h>\n"
     "bool loadPlugin(const QString& path)\n{\n    QLibrary library(path);\n    return library.load();\n}\n"
     "void* entry(void* library) { return dlsym(library, \"createTest\"); }\n"},
    // Poco's streams of memory and its folder paths open nothing.
    {"platform/servlo/Services.cpp", "std::string joined(const std::string& folder)\n{\n"
                                     "    Poco::Path path(folder);\n    list.remove(key);\n"
                                     "    return path.toString();\n}\n"},
    {"syncdir/src/Manifest.cpp", "namespace fs = std::filesystem;\n"
                                 "std::uintmax_t sizeOf(const fs::path& local, std::error_code& error)\n{\n"
                                 "    return fs::is_regular_file(local) ? fs::file_size(local, error) : 0;\n"
                                 "}\n"},
    // The one function allowed a process of the product's own; threads waited for, objects cloned, a
    // function of the file's own called wait, waits that set no signal mask, a player paused and a
    // launch or a process of the product's own are none.
    {"platform/server/Detach.cpp", "void detach()\n{\n    if (fork() > 0)\n        _exit(0);\n}\n"},
    {"qtuimodule/common/services/Threads.cpp",
     "void Threads::stop()\n{\n"
     "    loader->wait();\n"
     "    thread.wait(1000);\n"
     "    done.wait(lock);\n"
     "    zu::LockWait wait;\n"
     "    wait.poll = interval;\n"
     "    const auto copy = value->clone();\n"
     "    ppoll(&watched, 1, &limit, nullptr);\n"
     "    pselect(top + 1, &readable, nullptr, nullptr, &limit, NULL);\n"
     "    epoll_pwait(events, &ready, 1, -1, 0);\n"
     "    player.pause();\n"
     "    connect(button, &QPushButton::clicked, &player, &Player::pause);\n"
     "    queue.launch(kernel);\n"
     "    const Process& process = processes.front();\n"
     "}\n"
     "std::unique_ptr<Value> Value::clone() const\n{\n"
     "    return std::make_unique<Value>(*this);\n"
     "}\n"},
    {"qtuimodule/common/services/Threads.h", "class Queue\n{\n    bool wait(int limit);\n"
                                             "    void finish() { wait(kLimit); }\n"
                                             "    void pause();\n"
                                             "    void hold() { pause(); }\n"
                                             "    virtual std::unique_ptr<Queue> clone() const = 0;\n};\n"},
    // Test folders and tools are no product code.
    {"engine/test/FileTest.cpp", "std::ofstream out(\"fixture.bin\");\n"},
    {"qtuimodule/common/test/services/LoggerTest.cpp", "QFile log(path);\nQDir().mkpath(folder);\n"},
    {"tests/cl_peskar/test/CascadeTest.cpp", "FILE* f = fopen(\"cascade.xml\", \"r\");\n"},
    // A test's process of its own goes through the tests' one child process.
    // Nor in a test a call's number a tracer looks for, a mask or a system call of another kind.
    {"platform/guard/test/HolderTest.cpp", "// fork() and waitpid(child) would hang the case.\n"
                                           "void holds()\n{\n    zutest::ChildProcess child(work);\n"
                                           "    done.wait(lock);\n    child.end();\n}\n"
                                           "bool forks(long number)\n{\n    switch (number)\n    {\n"
                                           "    case SYS_fork:\n    case __NR_clone3:\n        return true;\n"
                                           "    }\n    sigprocmask(SIG_BLOCK, &ends, nullptr);\n"
                                           "    return syscall(SYS_gettid) == 0;\n}\n"},
    // A tool's test starts its programs through it too; Qt's environment of a process, the locale of
    // the system and a text naming the ways start nothing.
    {"tools/bench/test/ScriptsTest.cpp",
     "// QProcess or popen(\"bash\") would start it without a watchdog.\n"
     "std::string run(const std::string& script)\n{\n"
     "    const auto environment = QProcessEnvironment::systemEnvironment();\n"
     "    const QString language = QLocale::system().name();\n"
     "    return zutest::runCommand(\"bash \" + script + \" 2>&1 | system-log\").output;\n}\n"},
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
    // However the code spells it.
    {"CallBrokenAfterItsParenthesis", "cvx/cl/Program.cpp",
     "int fd = ::open(\n    name.c_str(), O_RDONLY);\n", "cvx/cl/Program.cpp:1: open"},
    {"ArgumentsOnTheNextLines", "cvx/cl/Program.cpp", "\nint fd = open (\n    name,\n    O_RDONLY);\n",
     "cvx/cl/Program.cpp:2: open"},
    {"ArgumentCastToItsType", "cvx/cl/Program.cpp",
     "int fd = ::open(static_cast<const char*>(name), O_RDONLY);\n", "cvx/cl/Program.cpp:1: open"},
    {"NameSplitByASplicedLine", "cvx/cl/Program.cpp", "int fd = ::op\\\nen(name, O_RDONLY);\n",
     "cvx/cl/Program.cpp:1: open"},
    {"InADefine", "engine/files/Mesh.cpp", "#define READ(path) ::open(path, O_RDONLY)\n",
     "engine/files/Mesh.cpp:1: open"},
    {"InADefineOfManyLines", "engine/files/Mesh.cpp", "#define READ(path) \\\n    std::fopen(path, \"rb\")\n",
     "engine/files/Mesh.cpp:2: fopen"},
    {"ADefineStandingForIt", "engine/files/Mesh.cpp", "#define OPENER fopen\n",
     "engine/files/Mesh.cpp:1: fopen"},
    {"AddressOfTheGlobalOpen", "tests/cl_zarvex/Scene.cpp", "auto* opener = &::open;\n",
     "tests/cl_zarvex/Scene.cpp:1: open"},
    {"AddressOfOpen", "tests/cl_zarvex/Scene.cpp", "int (*opener)(const char*, int, ...) = &open;\n",
     "tests/cl_zarvex/Scene.cpp:1: open"},
    {"QualifiedFunctionAsAValue", "tests/cl_zarvex/Scene.cpp",
     "std::function<FILE*(const char*, const char*)> opener = std::fopen;\n",
     "tests/cl_zarvex/Scene.cpp:1: fopen"},
    {"FunctionPassedToACaller", "tests/cl_zarvex/Scene.cpp",
     "FILE* file = std::invoke(fopen, path, \"rb\");\n", "tests/cl_zarvex/Scene.cpp:1: fopen"},
    {"SystemCall", "cvx/media/PNG.cpp", "long fd = syscall(SYS_open, path, O_RDONLY);\n",
     "cvx/media/PNG.cpp:1: syscall"},
    {"SystemCallNumber", "cvx/media/PNG.cpp", "constexpr long number = __NR_openat;\n",
     "cvx/media/PNG.cpp:1: syscall"},
    {"OnlyATextArgument", "cvx/media/PNG.cpp", "std::remove(\"frame.png\");\n",
     "cvx/media/PNG.cpp:1: rename"},
    // The writers of std::filesystem, through any name of it.
    {"FilesystemCopyThroughAnAlias", "engine/graph/Mesh3Lod.cpp",
     "namespace fs = std::filesystem;\nvoid keep() { fs::copy_file(from, to); }\n",
     "engine/graph/Mesh3Lod.cpp:2: copy"},
    {"FilesystemCopyUnqualified", "engine/graph/Mesh3Lod.cpp",
     "using namespace std::filesystem;\nvoid keep() { copy(from, to); }\n",
     "engine/graph/Mesh3Lod.cpp:2: copy"},
    {"FilesystemCreateDirectory", "engine/graph/Mesh3Lod.cpp", "std::filesystem::create_directory(folder);\n",
     "engine/graph/Mesh3Lod.cpp:1: mkdir"},
    {"FilesystemSymlink", "engine/graph/Mesh3Lod.cpp", "fs::create_symlink(target, alias);\n",
     "engine/graph/Mesh3Lod.cpp:1: rename"},
    {"FilesystemHardLink", "engine/graph/Mesh3Lod.cpp", "fs::create_hard_link(target, alias);\n",
     "engine/graph/Mesh3Lod.cpp:1: rename"},
    {"FilesystemDirectorySymlink", "engine/graph/Mesh3Lod.cpp",
     "fs::create_directory_symlink(target, alias);\n", "engine/graph/Mesh3Lod.cpp:1: rename"},
    {"FilesystemRename", "engine/graph/Mesh3Lod.cpp", "std::filesystem::rename(partial, whole, error);\n",
     "engine/graph/Mesh3Lod.cpp:1: rename"},
    {"FilesystemRemove", "engine/graph/Mesh3Lod.cpp", "fs::remove(stale, error);\n",
     "engine/graph/Mesh3Lod.cpp:1: rename"},
    {"FilesystemRemoveAll", "engine/graph/Mesh3Lod.cpp", "fs::remove_all(folder);\n",
     "engine/graph/Mesh3Lod.cpp:1: rename"},
    {"FilesystemResize", "engine/graph/Mesh3Lod.cpp", "fs::resize_file(cache, 0);\n",
     "engine/graph/Mesh3Lod.cpp:1: modify"},
    {"FilesystemPermissions", "engine/graph/Mesh3Lod.cpp", "fs::permissions(cache, fs::perms::owner_all);\n",
     "engine/graph/Mesh3Lod.cpp:1: modify"},
    {"FilesystemLastWriteTimeSet", "engine/graph/Mesh3Lod.cpp", "fs::last_write_time(cache, when);\n",
     "engine/graph/Mesh3Lod.cpp:1: modify"},
    {"FilesystemFolderRead", "engine/graph/Mesh3Lod.cpp",
     "for (const auto& entry : fs::directory_iterator(folder))\n", "engine/graph/Mesh3Lod.cpp:1: opendir"},
    // Temporary files, the shell and the libraries.
    {"Mkstemp", "cvx/gl/ScreenRenderer.cpp", "int fd = mkstemp(pattern);\n",
     "cvx/gl/ScreenRenderer.cpp:1: mkstemp"},
    {"Mkostemp", "cvx/gl/ScreenRenderer.cpp", "int fd = mkostemp(pattern, O_CLOEXEC);\n",
     "cvx/gl/ScreenRenderer.cpp:1: mkstemp"},
    {"Mkdtemp", "cvx/gl/ScreenRenderer.cpp", "char* folder = mkdtemp(pattern);\n",
     "cvx/gl/ScreenRenderer.cpp:1: mkstemp"},
    {"Tmpfile", "cvx/gl/ScreenRenderer.cpp", "FILE* scratch = std::tmpfile();\n",
     "cvx/gl/ScreenRenderer.cpp:1: mkstemp"},
    // A library loaded by path, however spelt; shared memory by name; what the desktop opens.
    {"DlopenInTheEngine", "engine/files/Mesh.cpp", "\nvoid* library = dlopen(path, RTLD_NOW);\n",
     "engine/files/Mesh.cpp:2: load"},
    {"DlopenQualified", "cvx/cl/Runtime.cpp", "void* library = ::dlopen(\n    name, RTLD_NOW);\n",
     "cvx/cl/Runtime.cpp:1: load"},
    {"Dlmopen", "cvx/cl/Runtime.cpp", "void* library = dlmopen(LM_ID_NEWLM, name, RTLD_NOW);\n",
     "cvx/cl/Runtime.cpp:1: load"},
    {"DlopenTakenAsAValue", "cvx/cl/Runtime.cpp", "auto* loader = &dlopen;\n", "cvx/cl/Runtime.cpp:1: load"},
    {"DlopenPassedToACaller", "cvx/cl/Runtime.cpp", "void* library = std::invoke(dlopen, name, RTLD_NOW);\n",
     "cvx/cl/Runtime.cpp:1: load"},
    {"DlopenInADefine", "platform/glprobe/HiddenContext.cpp", "#define LOAD(name) dlopen(name, RTLD_NOW)\n",
     "platform/glprobe/HiddenContext.cpp:1: load"},
    {"QLibraryInTheHost", "qtuimodule/common/start/ClientEntry.cpp",
     "bool probe()\n{\n    return QLibrary(path).load();\n}\n",
     "qtuimodule/common/start/ClientEntry.cpp:3: load in probe"},
    {"QLibraryStaticResolve", "qtuimodule/common/start/ClientEntry.cpp",
     "auto entry = QLibrary::resolve(path, \"createTest\");\n",
     "qtuimodule/common/start/ClientEntry.cpp:1: load"},
    {"QPluginLoaderInTheHost", "testfw/hostapp/qt/TestFactory.cpp",
     "QObject* plugin = QPluginLoader(path).instance();\n", "testfw/hostapp/qt/TestFactory.cpp:1: load"},
    {"AnotherFunctionOfThePluginLoader", "testfw/hostapp/qt/PluginLoader.cpp",
     "bool loadPlugin(const QString& path)\n{\n    QLibrary library(path);\n    return library.load();\n}\n"
     "void reload(const QString& path) { dlopen(path.toUtf8().constData(), RTLD_NOW); }\n",
     "testfw/hostapp/qt/PluginLoader.cpp:6: load in reload"},
    {"ShmOpen", "platform/guard/Backlight.cpp", "int fd = shm_open(\"/corvane\", O_CREAT | O_RDWR, 0600);\n",
     "platform/guard/Backlight.cpp:1: open"},
    {"ShmUnlink", "platform/guard/Backlight.cpp", "shm_unlink(\"/corvane\");\n",
     "platform/guard/Backlight.cpp:1: rename"},
    {"OpenUrlOfAFile", "qtuimodule/common/options/OptionsPage.cpp",
     "QDesktopServices::openUrl(QUrl::fromLocalFile(path));\n",
     "qtuimodule/common/options/OptionsPage.cpp:1: url"},
    {"OpenUrlTakenAsAValue", "qtuimodule/common/options/OptionsPage.cpp",
     "connect(label, &QLabel::linkActivated, &QDesktopServices::openUrl);\n",
     "qtuimodule/common/options/OptionsPage.cpp:1: url"},
    {"RemoveServerStatic", "qtuimodule/common/services/InstanceLock.cpp",
     "QLocalServer::removeServer(name);\n", "qtuimodule/common/services/InstanceLock.cpp:1: rename"},
    // A lock taken beside the layer's, which a network home may refuse.
    {"FlockOnAFolder", "qtuimodule/common/services/SettingsStore.cpp",
     "::flock(folder.descriptor(), LOCK_EX | LOCK_NB);\n",
     "qtuimodule/common/services/SettingsStore.cpp:1: lock"},
    {"ByteRangeLock", "cvx/cl/ProgramBuildLock.cpp", "fcntl(fd, F_OFD_SETLK, &range);\n",
     "cvx/cl/ProgramBuildLock.cpp:1: lock"},
    {"Lockf", "platform/server/AccountStore.cpp", "lockf(fd, F_TLOCK, 0);\n",
     "platform/server/AccountStore.cpp:1: lock"},
    {"RemoveServerThroughAnObject", "qtuimodule/common/services/InstanceLock.cpp",
     "server->removeServer(name);\n", "qtuimodule/common/services/InstanceLock.cpp:1: rename"},
    {"LocalServerListensByName", "qtuimodule/common/services/Logger.cpp",
     "auto* server = new QLocalServer(owner);\nserver->listen(name);\n",
     "qtuimodule/common/services/Logger.cpp:1: open"},
    {"LocalSocketConnectsByName", "platform/servlo/Services.cpp", "QLocalSocket socket;\n",
     "platform/servlo/Services.cpp:1: open"},
    // The confined open alone sizes and charges nothing.
    {"ConfinedOpenOutsideTheChargedRead", "tests/cl_peskar/Cascade.cpp",
     "zu::ConfinedFile file = zu::openConfined(run.readFolder(), name);\n",
     "tests/cl_peskar/Cascade.cpp:1: confined"},
    // A program ends one way when its user's session tells it to: through zu/EndSignals.h.
    {"SignalHandlerOfItsOwn", "qtuimodule/common/start/ClientEntry.cpp",
     "struct sigaction action = {};\naction.sa_handler = onEnd;\nsigaction(SIGTERM, &action, nullptr);\n",
     "qtuimodule/common/start/ClientEntry.cpp:3: signal"},
    {"SignalsBlockedForAWaitOfItsOwn", "syncdir/src/Download.cpp",
     "pthread_sigmask(SIG_BLOCK, &signals, nullptr);\n", "syncdir/src/Download.cpp:1: signal"},
    {"Popen", "tests/cl_vesk/Probe.cpp", "FILE* pipe = popen(command.c_str(), \"r\");\n",
     "tests/cl_vesk/Probe.cpp:1: popen"},
    {"System", "tests/cl_vesk/Probe.cpp", "std::system(\"clinfo > facts.txt\");\n",
     "tests/cl_vesk/Probe.cpp:1: popen"},
    // A kernel launched past the one launch, whose compile the runtime writes into the kernel cache.
    {"KernelLaunchedInAPlugIn", "tests/cl_morlund/WorkQueue.cpp",
     "CVX_CL_CHECK(clEnqueueNDRangeKernel(queue, kernel, 2, nullptr, global, local, 0, nullptr, event));\n",
     "tests/cl_morlund/WorkQueue.cpp:1: launch"},
    {"KernelTaskTakenAsAValue", "cvx/cl/Kernel.cpp", "\nauto* launch = &::clEnqueueTask;\n",
     "cvx/cl/Kernel.cpp:2: launch"},
    {"PocoStream", "syncdir/src/Download.cpp", "Poco::FileOutputStream out(partial.string());\n",
     "syncdir/src/Download.cpp:1: library"},
    {"Gzopen", "cvx/media/Archive.cpp", "gzFile file = gzopen(path, \"rb\");\n",
     "cvx/media/Archive.cpp:1: library"},
    {"TinyXmlByName", "tests/cl_peskar/Cascade.cpp", "TiXmlDocument document;\ndocument.LoadFile(path);\n",
     "tests/cl_peskar/Cascade.cpp:2: library"},
    // The host's reads and writes, as Qt spells them.
    {"HostQFile", "qtuimodule/common/compare/ComparePage.cpp", "QFile picture(path);\n",
     "qtuimodule/common/compare/ComparePage.cpp:1: QFile"},
    {"HostQFileStatic", "qtuimodule/common/services/Sessions.cpp",
     "\nQFile::setPermissions(path, QFile::ReadOwner);\n",
     "qtuimodule/common/services/Sessions.cpp:2: QFile"},
    {"HostSaveFile", "qtuimodule/common/services/Sessions.cpp", "QSaveFile file(path);\n",
     "qtuimodule/common/services/Sessions.cpp:1: QFile"},
    {"HostSettingsFile", "qtuimodule/common/options/OptionsPage.cpp",
     "QSettings settings(folder + \"/corvane.ini\", QSettings::IniFormat);\n",
     "qtuimodule/common/options/OptionsPage.cpp:1: QSettings"},
    {"HostSettingsPath", "qtuimodule/common/options/OptionsPage.cpp",
     "QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);\n",
     "qtuimodule/common/options/OptionsPage.cpp:1: QSettings"},
    {"HostPixmapByPath", "qtuimodule/common/compare/CompareWidget.cpp", "label->setPixmap(QPixmap(path));\n",
     "qtuimodule/common/compare/CompareWidget.cpp:1: QImage"},
    {"HostImageByPathAndFormat", "qtuimodule/common/compare/CompareWidget.cpp",
     "QImage image(path, \"PNG\");\n", "qtuimodule/common/compare/CompareWidget.cpp:1: QImage"},
    {"HostPixmapLoad", "qtuimodule/common/compare/CompareWidget.cpp",
     "QPixmap pixmap;\nif (!pixmap.load(\n        path))\n    return;\n",
     "qtuimodule/common/compare/CompareWidget.cpp:2: QImage"},
    {"HostImageReader", "qtuimodule/common/compare/CompareWidget.cpp", "QImageReader reader(path);\n",
     "qtuimodule/common/compare/CompareWidget.cpp:1: QImage"},
    {"HostIconByPath", "qtuimodule/common/home/TestWidget.cpp", "button->setIcon(QIcon(folder + name));\n",
     "qtuimodule/common/home/TestWidget.cpp:1: QImage"},
    {"HostFolderMade", "qtuimodule/common/services/HostFolders.cpp", "QDir().mkpath(output);\n",
     "qtuimodule/common/services/HostFolders.cpp:1: QDir"},
    {"HostFolderOfAFileMade", "qtuimodule/common/services/HostFolders.cpp",
     "QFileInfo(path).dir().mkpath(QStringLiteral(\".\"));\n",
     "qtuimodule/common/services/HostFolders.cpp:1: QDir"},
    {"HostFolderRemoved", "qtuimodule/common/services/ResultSessions.cpp",
     "QDir(resultsPath).removeRecursively();\n", "qtuimodule/common/services/ResultSessions.cpp:1: QDir"},
    {"HostDatabaseByName", "qtuimodule/common/compare/CompareDatabase.cpp", "db.setDatabaseName(path);\n",
     "qtuimodule/common/compare/CompareDatabase.cpp:1: QSqlDatabase"},
    {"SyncWritesThroughAStream", "syncdir/src/syncdir_http.cpp",
     "std::ofstream out(partial, std::ios::binary);\n", "syncdir/src/syncdir_http.cpp:1: ofstream"},
    {"SyncRenamesIntoPlace", "syncdir/src/syncdir_http.cpp", "fs::rename(partial, item.localPath);\n",
     "syncdir/src/syncdir_http.cpp:1: rename"},
    // The tokens past a literal that looks like the start of another.
    {"AfterACharacterQuote", "engine/files/Image.cpp", "const char quote = '\"'; std::ifstream in(name);\n",
     "engine/files/Image.cpp:1: ifstream"},
    {"AfterDigitSeparators", "engine/files/Image.cpp", "const int size = 1'000; FILE* f = fopen(p, \"r\");\n",
     "engine/files/Image.cpp:1: fopen"},
    {"AfterARawTextOfManyLines", "engine/files/Image.cpp",
     "const char* text = R\"(\n  fopen(name)\n)\"; std::ofstream out(name);\n",
     "engine/files/Image.cpp:3: ofstream"},
    {"AfterASplicedText", "engine/files/Image.cpp",
     "const char* text = \"a\\\nb\";\nstd::ofstream out(name);\n", "engine/files/Image.cpp:3: ofstream"},
    // The allow-list names ways for a function, not the file for every way or every function.
    {"AnotherWayInAnAllowedFunction", "engine/files/OSImpl.cpp",
     "void facts()\n{\n    std::ifstream in(\"/proc/meminfo\");\n    DIR* dir = opendir(\"/sys\");\n"
     "    std::ofstream out(\"/proc/x\");\n}\n",
     "engine/files/OSImpl.cpp:5: ofstream in facts"},
    {"AnotherFunctionOfAnAllowedFile", "qtuimodule/common/services/TextFiles.cpp",
     "bool readTextFile(const QString& path)\n{\n    QFile resource(path);\n"
     "    return resource.open(QIODevice::ReadOnly);\n}\n"
     "bool removeFileIfExists(const QString& path)\n{\n    return QFile(path).exists();\n}\n",
     "qtuimodule/common/services/TextFiles.cpp:8: QFile in removeFileIfExists"},
    {"AQtStaticOfAnotherWayInAnAllowedFunction", "qtuimodule/common/services/TextFiles.cpp",
     "bool readTextFile(const QString& path)\n{\n    QFile resource(path);\n"
     "    return resource.open(QIODevice::ReadOnly) &&\n           QFile::copy(path, path + \".bak\");\n}\n",
     "qtuimodule/common/services/TextFiles.cpp:5: copy in readTextFile"},
    {"OutsideEveryFunction", "engine/files/OSImpl.cpp",
     "void facts()\n{\n    std::ifstream in(\"/proc/meminfo\");\n    DIR* dir = opendir(\"/sys\");\n}\n"
     "static std::ifstream early(\"/proc/cpuinfo\");\n",
     "engine/files/OSImpl.cpp:6: ifstream outside a function"},
    {"UnknownWayInTheAllowList", "data-opens.txt",
     "tolvra/libs/core/src/ConfinedOpen.cpp folder : open\ntolvra/libs/core/src/ConfinedOpen.cpp below : "
     "openat\ntolvra/libs/core/src/ConfinedOpen.cpp entry : syscall\n"
     "engine/files/OSImpl.cpp facts : ifstream opendir fopenn\nengine/files/File.cpp File::open : confined\n"
     "qtuimodule/common/services/TextFiles.cpp readTextFile : QFile\n"
     "testfw/hostapp/qt/PluginLoader.cpp loadPlugin : load\nplatform/server/Detach.cpp detach : process\n"
     "cvx/cl/test/RaceTest.cpp endOf : process\n",
     "data-opens.txt:4: no way of opening is called fopenn"},
    {"AnAllowanceOfAWholeFile", "data-opens.txt",
     "tolvra/libs/core/src/ConfinedOpen.cpp folder : open\ntolvra/libs/core/src/ConfinedOpen.cpp below : "
     "openat\ntolvra/libs/core/src/ConfinedOpen.cpp entry : syscall\n"
     "engine/files/OSImpl.cpp facts : ifstream opendir\nengine/files/File.cpp File::open : confined\n"
     "qtuimodule/common/services/TextFiles.cpp readTextFile : QFile\nsyncdir/src/Manifest.cpp : opendir\n"
     "testfw/hostapp/qt/PluginLoader.cpp loadPlugin : load\nplatform/server/Detach.cpp detach : process\n"
     "cvx/cl/test/RaceTest.cpp endOf : process\n",
     "data-opens.txt:7: not \"<file> <function> : <ways of opening>\""},
    // A process of the product's own, in any of its folders, outside the function allowed one.
    {"AForkInAPlugIn", "tests/cl_tollek/App.cpp", "void run()\n{\n    if (fork() == 0)\n        work();\n}\n",
     "tests/cl_tollek/App.cpp:3: process in run: the program forks or waits for a process only in a "
     "function the allow-list names"},
    {"AForkOfTheRuntimeLibraryTakenAsAValue", "tolvra/libs/core/src/Log.cpp",
     "void write()\n{\n    const auto start = &::fork;\n}\n",
     "tolvra/libs/core/src/Log.cpp:3: process in write"},
    {"ACloneInTheComputeLayer", "cvx/cl/Program.cpp",
     "void build()\n{\n    clone(compile, stack + size,\n          CLONE_VM | SIGCHLD, &work);\n}\n",
     "cvx/cl/Program.cpp:3: process in build"},
    {"AWaitForAnyChildInTheMachineDescription", "sysinfo/Probe.cpp",
     "void probe()\n{\n    int status;\n    wait(&status);\n}\n", "sysinfo/Probe.cpp:4: process in probe"},
    {"ADaemonInTheHostFramework", "testfw/hostapp/qt/PluginLoader.cpp",
     "#include <QLibrary>\n#include <dlfcn.h>\n"
     "bool loadPlugin(const QString& path)\n{\n    QLibrary library(path);\n    return library.load();\n}\n"
     "void detach() { daemon(0, 0); }\n",
     "testfw/hostapp/qt/PluginLoader.cpp:8: process in detach"},
    {"AnotherFunctionOfAProductFileWithAnAllowance", "platform/server/Detach.cpp",
     "void detach()\n{\n    if (fork() > 0)\n        _exit(0);\n}\n"
     "void reap()\n{\n    waitpid(-1, nullptr, WNOHANG);\n}\n",
     "platform/server/Detach.cpp:8: process in reap"},
    // In test code, a process of a test's own past the tests' one child process.
    {"ATestThatForks", "platform/guard/test/HolderTest.cpp",
     "void holds()\n{\n    const pid_t holder = fork();\n}\n",
     "platform/guard/test/HolderTest.cpp:3: process in holds: a test's process of its own is a "
     "zutest::ChildProcess"},
    {"ATestHelperThatWaits", "qtuimodule/common/testing/Holder.h",
     "inline void end(pid_t child)\n{\n    ::waitpid(child, nullptr, 0);\n}\n",
     "qtuimodule/common/testing/Holder.h:3: process in end"},
    {"ATestThatClones", "qtuimodule/common/test/gui/Limits.cpp",
     "bool limited()\n{\n    const pid_t child = clone(run, top, CLONE_VM | SIGCHLD, &work);\n}\n",
     "qtuimodule/common/test/gui/Limits.cpp:3: process in limited"},
    {"ATestThatWaitsForAnyChild", "engine/test/FileTest.cpp", "void ends()\n{\n    ::wait(nullptr);\n}\n",
     "engine/test/FileTest.cpp:3: process in ends"},
    {"AForkOfTheChildProcessLibraryThatTheAllowListDoesNotName",
     "tolvra/libs/core/zu/testing/HeldProcess.cpp",
     "void HeldProcess::hold()\n{\n    if (fork() == 0)\n        work();\n}\n",
     "tolvra/libs/core/zu/testing/HeldProcess.cpp:3: process in HeldProcess::hold"},
    {"AnotherFunctionOfATestWithAnAllowance", "cvx/cl/test/RaceTest.cpp",
     "std::string endOf(pid_t pid)\n{\n    waitpid(pid, &status, 0);\n}\n"
     "void start()\n{\n    vfork();\n}\n",
     "cvx/cl/test/RaceTest.cpp:7: process in start"},
    // In test code, a program started past the tests' one child process, in any test folder.
    {"ATestThatKeepsAQProcess", "qtuimodule/common/test/client/EndingClient.h",
     "class EndingClient\n{\n    QProcess process;\n};\n",
     "qtuimodule/common/test/client/EndingClient.h:3: exec outside a function: a test's process of its own "
     "is a zutest::ChildProcess"},
    {"ATestThatStartsAProgramThroughQt", "qtuimodule/common/test/options/OptionsAccountTest.cpp",
     "QString runStart()\n{\n    QProcess start;\n    start.start(program, arguments);\n}\n",
     "qtuimodule/common/test/options/OptionsAccountTest.cpp:3: exec in runStart"},
    {"ATestThatStartsADetachedProgram", "qtuimodule/common/test/client/ClientTest.cpp",
     "void startSecond()\n{\n    QProcess::startDetached(program, {});\n}\n",
     "qtuimodule/common/test/client/ClientTest.cpp:3: exec in startSecond"},
    {"ATestHelperThatSpawns", "platform/guard/testing/FakeBus.h",
     "inline bool start()\n{\n    return posix_spawnp(&pid, name, &actions, nullptr, argv, environ) == "
     "0;\n}\n",
     "platform/guard/testing/FakeBus.h:3: exec in start"},
    {"ATestHelperThatExecutes", "platform/server/testing/Server.cpp",
     "void Server::start()\n{\n    if (child == 0)\n        ::execve(argv[0], argv, envp);\n}\n",
     "platform/server/testing/Server.cpp:4: exec in Server::start"},
    {"ATestThatRunsTheShell", "engine/test/EmitterTest.cpp",
     "TEST(Emitter, DrawsAgain)\n{\n    ASSERT_EQ(std::system(command.c_str()), 0);\n}\n",
     "engine/test/EmitterTest.cpp:3: popen in TEST"},
    {"AToolsTestThatReadsAPipe", "tools/bench/test/ScriptsTest.cpp",
     "std::string run()\n{\n    FILE* pipe = popen(\"bash script.sh\", \"r\");\n}\n",
     "tools/bench/test/ScriptsTest.cpp:3: popen in run"},
    {"APicturesTestThatStartsItsTool", "qtuimodule/pictures/test/PicturesTest.cpp",
     "int runTool()\n{\n    QProcess tool;\n    tool.start(program, arguments);\n}\n",
     "qtuimodule/pictures/test/PicturesTest.cpp:3: exec in runTool"},
    {"ACheckTestThatTakesTheShellAsAValue", "checks/test/LayerCheckTest.cpp",
     "void run()\n{\n    const auto shell = &std::system;\n}\n",
     "checks/test/LayerCheckTest.cpp:3: popen in run"},
    {"AnotherWayInAFunctionOfATestWithAnAllowance", "cvx/cl/test/RaceTest.cpp",
     "std::string endOf(pid_t pid)\n{\n    waitpid(pid, &status, 0);\n    execv(path, arguments);\n}\n",
     "cvx/cl/test/RaceTest.cpp:4: exec in endOf"},
    // A call of another kind by its number is that kind's way, in a function allowed system calls
    // too; in a test, as the number syscall() is called with.
    {"AForkByNumberInAFunctionAllowedASystemCall", "tolvra/libs/core/src/ConfinedOpen.cpp",
     "long entry(int dir, const char* name)\n{\n    if (syscall(SYS_fork) == 0)\n"
     "        return syscall(SYS_openat2, dir, name, &how, size);\n}\n"
     "int folder(const char* path) { return ::open(path, O_DIRECTORY); }\n"
     "int below(int dir, const char* name) { return openat(dir, name, 0); }\n",
     "tolvra/libs/core/src/ConfinedOpen.cpp:3: process in entry: the program forks or waits"},
    {"ASignalMaskByNumberInAFunctionAllowedASystemCall", "tolvra/libs/core/src/ConfinedOpen.cpp",
     "long entry(int dir, const char* name)\n{\n    const long number = __NR_rt_sigprocmask;\n"
     "    return syscall(SYS_openat2, dir, name, &how, size);\n}\n"
     "int folder(const char* path) { return ::open(path, O_DIRECTORY); }\n"
     "int below(int dir, const char* name) { return openat(dir, name, 0); }\n",
     "tolvra/libs/core/src/ConfinedOpen.cpp:3: signal in entry"},
    {"ATracerThatForksByTheNumberItLooksFor", "platform/x11/test/TracedTest.cpp",
     "bool forks(long number)\n{\n    if (number == SYS_clone3 || number == __NR_fork)\n"
     "        return ::syscall(\n            __NR_fork) == 0;\n}\n",
     "platform/x11/test/TracedTest.cpp:5: process in forks"},
    // A wait that sets a mask of its own, however its call is laid out.
    {"AWaitWithAMaskAcrossLines", "syncdir/src/Download.cpp",
     "void wait()\n{\n    ppoll(&watched, 1,\n          nullptr,\n          &waiting);\n}\n",
     "syncdir/src/Download.cpp:3: signal in wait"},
    {"AWaitWithAMaskTakenAsAValue", "engine/graph/Streamer.cpp", "\nauto* waitFor = &::pselect;\n",
     "engine/graph/Streamer.cpp:2: signal outside a function"},
    {"APauseOfTheCLibrary", "qtuimodule/common/services/Threads.cpp",
     "void Threads::stop()\n{\n    ::pause();\n}\n",
     "qtuimodule/common/services/Threads.cpp:3: signal in Threads::stop"},
    // A program started through Poco's namespace, however brought in.
    {"APocoProcessNamedForUse", "platform/server/Launcher.cpp",
     "#include <Poco/Process.h>\n\nusing Poco::Process;\n",
     "platform/server/Launcher.cpp:3: exec outside a function"},
    {"AnAllowanceThatAllowsNothing", "data-opens.txt",
     "tolvra/libs/core/src/ConfinedOpen.cpp folder : open\ntolvra/libs/core/src/ConfinedOpen.cpp below : "
     "openat\ntolvra/libs/core/src/ConfinedOpen.cpp entry : syscall\n"
     "engine/files/OSImpl.cpp facts : ifstream opendir\nengine/files/File.cpp File::open : confined\n"
     "qtuimodule/common/services/TextFiles.cpp readTextFile : QFile\n"
     "engine/files/OSImpl.cpp readNumber : ifstream\n"
     "testfw/hostapp/qt/PluginLoader.cpp loadPlugin : load\nplatform/server/Detach.cpp detach : process\n"
     "cvx/cl/test/RaceTest.cpp endOf : process\n",
     "data-opens.txt:7: allows what engine/files/OSImpl.cpp readNumber does not do"},
};

// Writes the tree below scratch and runs the check on it.
zutest::CommandRun checkTree(const fs::path& scratch, const std::map<std::string, std::string>& files)
{
    // The tree gets a folder of its own below scratch, so that whatever else a test keeps in
    // scratch, such as a dependency file, is not among the files the check walks through.
    const fs::path root = scratch / "tree";
    // The files are only text to be scanned. Nothing here configures or compiles them, so a
    // planted file may use undeclared names or hold a lone statement, as many entries do.
    plantedtrees::writeTree(root, files);
    // The allow-list is read from inside the tree, which is why a case can plant a faulty
    // data-opens.txt just as it plants a source file. OPEN_CHECK_PROGRAM has to be defined by the
    // build as the path of the check's program. The paths are quoted for the shell, as the command
    // is one string.
    return zutest::runCommand(shellQuoted(OPEN_CHECK_PROGRAM) + " --source " + shellQuoted(root) +
                              " --allow " + shellQuoted(root / "data-opens.txt"));
}

// Guards against false alarms. Many lines of the tree are near twins of planted ones: std::remove
// with two iterators and a value is an algorithm, while std::remove("frame.png") deletes a file;
// ppoll with nullptr as its last argument sets no mask, while ppoll with &waiting does; a class
// that declares its own pause() may call it, while a bare pause() in a free function waits for a
// signal. Whoever widens a pattern of the check finds out here whether it now catches the harmless
// twin.
TEST(OpenCheck, SoundTreePasses)
{
    // The tree is passed as it stands, with no file planted, so any offence reported comes from
    // soundTree itself and its text names the line to look at.
    const zutest::CommandRun outcome = checkTree(zutest::scratchFolder(), soundTree);
    // The output is added to the failure message because it holds the offences; the exit code
    // alone would not tell which file of the tree was refused.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    // The counts show that the check really read the files, since a run that found none would
    // report 0 offences as well. The 13 are the sources and headers outside test folders, File.h,
    // Diagram.h and Threads.h among them. The 6 lie in folders called test: RaceTest, FileTest,
    // LoggerTest, CascadeTest, HolderTest and ScriptsTest. tools/scenegen/main.cpp and
    // tests/support/Helper.cpp are in neither number, though both open files. A source file added
    // to soundTree changes one of these numbers unless it lies in such an uncounted place.
    EXPECT_NE(outcome.output.find("open check: 13 files of product code, 6 of tests, 0 offences"),
              std::string::npos)
        << outcome.output;
}

// Holds no state. It only ties the Planted parameter type to the cases, each of which builds a
// tree of its own, so they do not depend on one another or on their order.
class PlantedOpen : public testing::TestWithParam<Planted>
{
};

// The opposite of the sound case: the same tree with one file changed has to fail, for that file
// and for nothing else. The three expectations below work together for this: the exit code says
// that something was refused, the message says what and where, and the summary says that it was
// the only thing.
TEST_P(PlantedOpen, FailsNamingFileAndLine)
{
    // withPlanted starts from soundTree for each case, so the allow-list and the files around the
    // planted one are those known to pass. The planted text stands in place of a file with the
    // same path, as the line numbers in the expected messages count from the start of that text.
    const zutest::CommandRun outcome =
        checkTree(zutest::scratchFolder(), plantedtrees::withPlanted(soundTree, GetParam()));
    // The value 1 is the check's answer for offences found. A shell that cannot find the program
    // ends with 127, so a program that was not built does not pass for a refusal.
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    // The expected text is looked up as a part of the output, so an entry may stop after the way
    // of opening, as in "cvx/media/PNG.cpp:3: ofstream". The entries about functions go on with "
    // in facts" or " outside a function", and a few include the start of the reason, which differs
    // between product code and tests.
    EXPECT_NE(outcome.output.find(std::string(GetParam().offence)), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(", 1 offences\n"), std::string::npos) << outcome.output;
}

// The lambda replaces googletest's running numbers by names, so that a failure shows which entry
// it was and a single case can be picked by a filter. Googletest accepts only letters, digits and
// underscores in such a name and refuses two equal ones within an instantiation.
INSTANTIATE_TEST_SUITE_P(Trees, PlantedOpen, testing::ValuesIn(planted),
                         [](const testing::TestParamInfo<Planted>& info)
                         { return plantedtrees::caseName(info.param); });

// Each way past the layer, planted alone in a function of each room that has files of its own: the
// login library, the server, the host, the sync client and the engine.
struct Spelt
{
    // First part of the test's name. It is used there as it is, without replacing any character,
    // so it may hold only letters, digits and underscores, and has to be unique within its table.
    const char* name;
    const char* text; // the function's one line
    // The word the check reports for this spelling, which is also the word an allowance would use.
    // It names the kind of act and not the function called: flock is reported as "lock", and
    // sqlite3_open as "library".
    const char* way;
};

// These spellings are combined with the product rooms only. Test folders are free to open files
// and to set signal masks, as FileTest.cpp and HolderTest.cpp of the sound tree do, so most of
// these lines would be no offence there. A system call made by number is expected under the way of
// what it does: SYS_rt_sigprocmask is "signal" here, not "syscall". An entry added to this table
// adds one test for each room, and each of them writes a whole tree and starts the check once.
const Spelt spelt[] = {
    {"Fopen", "    FILE* file = std::fopen(path.c_str(), \"rb\");", "fopen"},
    {"PosixOpen", "    const int fd = ::open(path.c_str(), O_RDONLY);", "open"},
    {"DefaultSettings", "    QSettings settings;", "QSettings"},
    {"DefaultSettingsMadeInPlace", "    const QString value = QSettings().value(key).toString();",
     "QSettings"},
    {"SettingsMadeOnTheHeap", "    auto settings = std::make_unique<QSettings>();", "QSettings"},
    {"Sqlite", "    sqlite3_open(path.c_str(), &database);", "library"},
    {"ApplicationFont", "    QFontDatabase::addApplicationFont(path);", "QResource"},
    {"ResourceRegistered", "    QResource::registerResource(path);", "QResource"},
    {"PocoRenameTo", "    Poco::File(partial).renameTo(path);", "library"},
    {"PocoFileCopied", "    file.copyTo(backup);", "library"},
    {"PocoFileRemoved", "    file.remove(true);", "library"},
    {"PocoFoldersMade", "    folder.createDirectories();", "library"},
    {"QtQualifiedStatic", "    QFile::copy(path, backup);", "copy"},
    {"Dlopen", "    void* library = dlopen(path.c_str(), RTLD_NOW);", "load"},
    {"QLibrary", "    QLibrary library(QString::fromStdString(path));", "load"},
    {"QPluginLoader", "    QPluginLoader loader(QString::fromStdString(path));", "load"},
    {"Flock", "    flock(descriptor, LOCK_EX);", "lock"},
    // A signal's handler.
    {"SignalIgnored", "    std::signal(SIGHUP, SIG_IGN);", "signal"},
    {"SignalHandlerOfSystemV", "    sysv_signal(SIGINT, onEnd);", "signal"},
    {"SignalHandlerOfBsd", "    bsd_signal(SIGTERM, onEnd);", "signal"},
    {"SignalHandlerSetOld", "    ssignal(SIGINT, onEnd);", "signal"},
    {"SignalHandlerOfTheSignalMacro", "    __sysv_signal(SIGHUP, onEnd);", "signal"},
    {"SignalIgnoredOld", "    sigignore(SIGPIPE);", "signal"},
    {"SignalInterruptsCalls", "    siginterrupt(SIGINT, 1);", "signal"},
    {"SignalHandlerOfPoco", "    poco_throw_on_signal;", "signal"},
    {"SignalHandlersOfPocoInstalled", "    Poco::SignalHandler::install();", "signal"},
    // A signal mask.
    {"SignalMaskOfTheProcess", "    sigprocmask(SIG_BLOCK, &ends, nullptr);", "signal"},
    {"SignalMaskSetOld", "    sigsetmask(sigmask(SIGINT));", "signal"},
    {"SignalMaskAddedOld", "    sigblock(sigmask(SIGTERM));", "signal"},
    {"SignalHeld", "    sighold(SIGTERM);", "signal"},
    {"SignalReleased", "    sigrelse(SIGTERM);", "signal"},
    {"SignalMaskOfAThreadBeforeItStarts", "    pthread_attr_setsigmask_np(&attributes, &ends);", "signal"},
    {"SignalMaskByNumber", "    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &ends, nullptr, sizeof ends);",
     "signal"},
    // A wait for a signal, or for something else in a mask of its own.
    {"SignalWaitedFor", "    sigwait(&signals, &signal);", "signal"},
    {"SignalReadFromAFileOfItsOwn", "    const int heard = signalfd(-1, &signals, SFD_CLOEXEC);", "signal"},
    {"SignalWaitedForWithItsInfo", "    sigwaitinfo(&ends, &info);", "signal"},
    {"SignalWaitedForAWhile", "    sigtimedwait(&ends, &info, &limit);", "signal"},
    {"SignalWaitedForInAMask", "    sigsuspend(&waiting);", "signal"},
    {"SignalWaitedForOld", "    sigpause(SIGUSR1);", "signal"},
    {"SignalWaitedForInTheSigpauseMacro", "    __sigpause(SIGUSR1, 1);", "signal"},
    {"AnySignalWaitedFor", "    pause();", "signal"},
    {"DescriptorsPolledInAMask", "    ppoll(&watched, 1, &limit, &waiting);", "signal"},
    {"DescriptorsSelectedInAMask", "    pselect(top + 1, &readable, nullptr, nullptr, &limit, &waiting);",
     "signal"},
    {"EventsWaitedForInAMask", "    epoll_pwait(events, &ready, 1, -1, &waiting);", "signal"},
    {"EventsWaitedForInAMaskToTheNanosecond", "    epoll_pwait2(events, &ready, 1, &limit, &waiting);",
     "signal"},
    {"EndSignalsOfPocosServer", "    waitForTerminationRequest();", "signal"},
};

// Each way of a process of the program's own, a program started, forked or waited for: refused in
// product code as in tests.
const Spelt processes[] = {
    {"Execl", "    execl(\"/bin/sh\", \"sh\", \"-c\", command, nullptr);", "exec"},
    {"Execv", "    execv(program, arguments);", "exec"},
    {"Execvp", "    execvp(\"dbus-daemon\", arguments);", "exec"},
    {"Execve", "    ::execve(program, arguments, environment);", "exec"},
    {"ExecveatOfAFolder", "    execveat(folder, name, arguments, environ, 0);", "exec"},
    {"FexecveOfADescriptor", "    fexecve(descriptor, arguments, environ);", "exec"},
    {"ExecveByNumber", "    syscall(SYS_execve, program, arguments, environ);", "exec"},
    {"PosixSpawn", "    posix_spawn(&child, program, nullptr, nullptr, arguments, environ);", "exec"},
    {"PosixSpawnp", "    posix_spawnp(&child, \"dbus-daemon\", &actions, nullptr, arguments, environ);",
     "exec"},
    {"QProcessMade", "    QProcess tool;", "exec"},
    {"QProcessOnTheHeap", "    auto tool = std::make_unique<QProcess>();", "exec"},
    {"QProcessStatic", "    QProcess::execute(program, arguments);", "exec"},
    {"QProcessDetached", "    QProcess::startDetached(program, arguments);", "exec"},
    {"ProgramsOfPoco", "    Poco::Process::launch(program, arguments);", "exec"},
    {"ProgramsOfPocoThroughItsNamespace",
     "    const ProcessHandle handle = Process::launch(program, arguments, folder, &input, &output, 0);",
     "exec"},
    {"TheDesktopsProgram", "    QDesktopServices::openUrl(QUrl::fromLocalFile(path));", "url"},
    {"System", "    std::system(command.c_str());", "popen"},
    {"SystemUnqualified", "    const int status = system(command.c_str());", "popen"},
    {"Popen", "    FILE* pipe = popen(command.c_str(), \"r\");", "popen"},
    {"WordsExpandedByTheShell", "    wordexp(command.c_str(), &words, 0);", "popen"},
    {"Fork", "    const pid_t child = fork();", "process"},
    {"Vfork", "    if (vfork() == 0)", "process"},
    {"ForkByNumber", "    const long child = syscall(SYS_fork);", "process"},
    {"ForkWithATerminal", "    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);",
     "process"},
    {"Clone", "    clone(run, stack + size, CLONE_VM | SIGCHLD, &work);", "process"},
    {"CloneByNumber", "    syscall(__NR_clone3, &arguments, sizeof arguments);", "process"},
    {"Daemon", "    daemon(0, 0);", "process"},
    {"AnyChildWaitedFor", "    wait(&status);", "process"},
    {"ChildWaitedFor", "    waitpid(child, &status, 0);", "process"},
    {"ChildWaitedForWithItsUsage", "    wait4(child, &status, 0, &usage);", "process"},
    {"ChildWaitedForById", "    waitid(P_PID, child, &info, WEXITED);", "process"},
    {"ChildWaitedForByNumber", "    syscall(SYS_waitid, P_PID, child, &info, WEXITED, nullptr);", "process"},
};

// A case's name: the spelling's, then the room's first two folders.
std::string spellingInRoom(const testing::TestParamInfo<std::tuple<Spelt, const char*>>& info)
{
    // Copied into a string because the characters are changed below, while the parameter points to
    // a literal.
    std::string room = std::get<1>(info.param);
    // The inner find gives the first slash, and the outer one starts just after it and gives the
    // second. For "platform/servlo/Services.cpp" these are positions 8 and 15, so the first 15
    // characters remain: "platform/servlo". With fewer than two slashes the outer find gives npos
    // and substr keeps the whole path, so "sysinfo/Probe.cpp" would stay as it is. Two rooms of
    // one table must differ within their first two folders, or their tests would get the same
    // name.
    room = room.substr(0, room.find('/', room.find('/') + 1));
    // Googletest does not accept a slash in a test's name, so "platform/servlo" becomes
    // "platform_servlo". The cast is needed because std::isalnum is undefined for a negative
    // value, which a plain char may hold for a byte outside ASCII.
    for (char& c : room)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    // The spelling comes first, so the tests of one spelling share a prefix that a filter can
    // pick: Fopen_platform_servlo, Fopen_platform_server and so on.
    return std::string(std::get<0>(info.param).name) + "_" + room;
}

// The check of the sound tree with the spelling planted alone in a function keep of the room.
zutest::CommandRun plantedAlone(const Spelt& way, const char* room)
{
    const std::string text = std::string("void keep(const std::string& path)\n{\n") + way.text + "\n}\n";
    // The text is kept in a named local so that the pointer handed over in the temporary Planted
    // stays valid until the tree is written and checked. The last field, the expected message,
    // stays empty: the callers put it together from the room and the way, as it differs between
    // product code and tests.
    return checkTree(zutest::scratchFolder(),
                     plantedtrees::withPlanted(soundTree, {way.name, room, text.c_str(), ""}));
}

// Each path decides by its folder which rules apply, and these five all lie in product code. Only
// Services.cpp exists in soundTree and is replaced; the others are added to it. None of them is
// named in data-opens.txt, so no allowance covers the planted line and none loses the use it was
// written for.
const char* const rooms[] = {"platform/servlo/Services.cpp", "platform/server/main.cpp",
                             "qtuimodule/common/services/Logger.cpp", "syncdir/src/syncdir_http.cpp",
                             "engine/files/Mesh.cpp"};

// The tuple is the type that Combine delivers, one spelling with one room, and spellingInRoom
// takes the same type; the three have to be changed together.
class PlantedInEveryRoom : public testing::TestWithParam<std::tuple<Spelt, const char*>>
{
};

// Shows that a spelling is refused wherever it stands in the product, while the planted table
// mostly tries a spelling in one folder. A rule that holds in one folder and was forgotten for
// another fails here for that room alone, and the test's name tells which.
TEST_P(PlantedInEveryRoom, FailsNamingFileAndLine)
{
    // Bound by reference to the parameter, which googletest keeps for the length of the test, so
    // nothing is copied. The names then follow the order of the tuple: the spelling, then the
    // room.
    const auto& [way, room] = GetParam();
    // Builds a fresh tree in its own scratch folder for this one pair, so a room's file never
    // holds more than one spelling and the message found can only come from it.
    const zutest::CommandRun outcome = plantedAlone(way, room);
    // The sound tree passes with exit code 0, so the 1 is owed to the planted function. Unlike
    // PlantedOpen this test does not count the offences; it asks only that the expected one is
    // among them.
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    // For Fopen in the engine's room the text is "engine/files/Mesh.cpp:3: fopen in keep:". What
    // follows the way makes it match as a whole word, so "open" does not pass for "opendir" or
    // "openat". The text ends at the colon because the explanation after it depends on the way
    // that was found.
    EXPECT_NE(outcome.output.find(std::string(room) + ":3: " + way.way + " in keep:"), std::string::npos)
        << outcome.output;
}

// Combine pairs every spelling with every room, so five rooms give five tests for an entry of
// spelt.
INSTANTIATE_TEST_SUITE_P(Spellings, PlantedInEveryRoom,
                         testing::Combine(testing::ValuesIn(spelt), testing::ValuesIn(rooms)),
                         spellingInRoom);
// A second instantiation of the same suite, so product code is tried with the process spellings
// without repeating them in spelt. It needs a prefix of its own, since googletest tells
// instantiations of one suite apart by it. The table is separate because it is used once more
// below, for the test folders.
INSTANTIATE_TEST_SUITE_P(Processes, PlantedInEveryRoom,
                         testing::Combine(testing::ValuesIn(processes), testing::ValuesIn(rooms)),
                         spellingInRoom);

// Each way a test might start a process of its own past the tests' one child process, planted alone
// in a function of each kind of test folder: a module's tests and testing helpers, a tool's tests,
// the build-time pictures' tests.
const char* const testRooms[] = {
    "qtuimodule/common/test/client/ClientTest.cpp", "platform/server/testing/ServerProcess.cpp",
    "tools/bench/test/ScriptsTest.cpp", "qtuimodule/pictures/test/PicturesTest.cpp",
    "checks/test/LayerCheckTest.cpp"};

// A suite of its own although the parameter type is the same, because the message expected in a
// test folder carries another explanation. Its rooms cover folders called test and testing, and
// also a test folder below tools, where the tool's own sources are not checked at all.
class PlantedInEveryTestRoom : public testing::TestWithParam<std::tuple<Spelt, const char*>>
{
};

// The rule is narrower here than in product code: a test may open files as it likes, but a process
// has to go through the one child process class. Each spelling of the table has to be caught in
// each kind of test folder, since a folder the check failed to recognise as one would be skipped
// or be judged by the product's rules.
TEST_P(PlantedInEveryTestRoom, FailsNamingFileAndLine)
{
    // The same order as in the tuple of the fixture: the spelling first, then the file it is
    // planted in.
    const auto& [way, room] = GetParam();
    // ScriptsTest.cpp is part of soundTree and is replaced, which also removes its harmless
    // mentions of popen and QProcess; the other test rooms are added as new files.
    const zutest::CommandRun outcome = plantedAlone(way, room);
    // In these folders the same line would pass if it opened a file, so the 1 shows that the
    // process rule was applied and not that files in general are refused.
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    // The explanation is compared as well, as it is what sets this apart from product code, where
    // a fork is answered with the advice to use an allowed function. For Fork in tools/bench the
    // text begins "tools/bench/test/ScriptsTest.cpp:3: process in keep: a test's process". The
    // explanation is the same for the ways exec, popen, process and url, so one text serves the
    // whole table.
    EXPECT_NE(outcome.output.find(std::string(room) + ":3: " + way.way +
                                  " in keep: a test's process of its own is a zutest::ChildProcess"),
              std::string::npos)
        << outcome.output;
}

// Only the process spellings are used. Combining spelt with these rooms would demand offences for
// opens and masks that the sound tree shows to be allowed in tests.
INSTANTIATE_TEST_SUITE_P(Spellings, PlantedInEveryTestRoom,
                         testing::Combine(testing::ValuesIn(processes), testing::ValuesIn(testRooms)),
                         spellingInRoom);

// Checks the dependency file from both sides: the files whose change can alter the result must be
// named, and a file the check does not read must not be. A name left out would leave an old pass
// standing after that file changed, and a name too many would run the check again for nothing.
TEST(OpenCheck, DependencyFileNamesEveryFileItReads)
{
    // The build runs the check again when one of them changes.
    const fs::path scratch = zutest::scratchFolder();
    // The steps of checkTree are repeated because it takes no further options, and the folder is
    // again called tree, which the names looked up below begin with.
    const fs::path root = scratch / "tree";
    // The sound tree is used without a planted file, because the run has to succeed before its
    // dependency file is looked at.
    plantedtrees::writeTree(root, soundTree);
    // Kept beside the tree and not in it, so the file the check writes is not one of the files it
    // scans.
    const fs::path depfile = scratch / "check.d";
    // --depfile says where the dependency file goes. --output gives the name written as its
    // target, the stamp the build would compare with the files listed; here it is a made-up path
    // that serves only as text to look for.
    const zutest::CommandRun outcome =
        zutest::runCommand(shellQuoted(OPEN_CHECK_PROGRAM) + " --source " + shellQuoted(root) + " --allow " +
                           shellQuoted(root / "data-opens.txt") + " --depfile " + shellQuoted(depfile) +
                           " --output /out/check.stamp");
    // ASSERT ends the test here: after a failed run the dependency file may be absent or
    // incomplete, and the expectations below would only bury the real cause, which is in the
    // output.
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    // Read as one string and searched for parts, so the test depends neither on the order of the
    // names nor on how the lines are broken.
    const std::string names = zutest::readBytes(depfile);
    // rfind with position 0 tries a match only at the very start, so this asks whether the text
    // begins with the target and its colon. In a make-style file the target has to come first, and
    // the names after the colon are what it depends on.
    EXPECT_EQ(names.rfind("/out/check.stamp:", 0), 0u) << names;
    // A test too, for the processes it starts.
    for (const char* file :
         {"/data-opens.txt", "/engine/files/File.cpp", "/engine/files/File.h", "/engine/test/FileTest.cpp"})
        EXPECT_NE(names.find(std::string("tree") + file), std::string::npos) << file << " in\n" << names;
    // tools/scenegen/main.cpp is in the tree, but is neither product code nor a test, so it must
    // not be listed. Looking for the folder's name alone is enough, as no other path of the tree
    // contains it.
    EXPECT_EQ(names.find("scenegen"), std::string::npos) << names;
}

} // namespace
